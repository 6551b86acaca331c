/*
 * Drives a real UsageView against a fake model, clock and scheduler and checks which cards it
 * shows, in what order, and what they keep. A test fills the model, calls h.turn() and only then
 * reads the widgets, which it finds by object name. Later model changes need another h.turn(),
 * while time moves only through h.scheduler.advance(), so the reset and clock tests do not depend
 * on real time.
 */
#include "app/views/tabs/UsageView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/views/tabs/LimitsHarness.h"
#include "app/views/tabs/PeriodRow.h"
#include "app/views/tabs/UsageCard.h"

namespace korvane {
namespace {

using testing::kLimitsNow;
using testing::LimitsHarness;
using testing::named;

// The zone and locale are fixed so that the machine's own settings cannot change the texts.
std::unique_ptr<UsageFormat> utcFormat() {
    return std::make_unique<UsageFormat>(QLocale(QLocale::English, QLocale::UnitedStates), "UTC");
}

// The report is dated 60 seconds before the harness time, which is where the text "1 мин. назад"
// comes from.
UsageSnapshot snapshot(std::string source, std::vector<WindowLimit> quota) {
    UsageSnapshot s;
    s.source = std::move(source);
    s.date = kLimitsNow - 60;
    s.quota = std::move(quota);
    return s;
}

// Only these sources report.
void showOnly(PanelModel& model, std::set<std::string> shown) {
    // The model stores what is switched off, so the wanted set is inverted over the built-in
    // sources. A name in shown that is not built in has no effect.
    std::set<std::string> disabled;
    for (const std::string& source : AgentEvent::builtInSources())
        if (!shown.count(source)) disabled.insert(source);
    model.setDisabled(disabled);
}

// The shown cards from top to bottom, once the column is laid out.
std::vector<std::string> cardOrder(const UsageView& view) {
    // Forces pending layout work now; without it y() could still hold old positions.
    named<QWidget>(&view, "usageCards")->layout()->activate();
    std::vector<std::pair<int, std::string>> cards;
    // findChildren follows the object tree, not the screen, so the order has to be worked out from
    // the positions.
    for (QWidget* each : view.findChildren<QWidget*>())
        if (auto* card = dynamic_cast<UsageCard*>(each); card && card->isVisibleTo(&view))
            cards.emplace_back(card->y(), card->report().id);
    // Pairs sort by y first and by id only when two cards share the same y.
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> out;
    for (const auto& [y, id] : cards)
        out.push_back(id);
    return out;
}

TEST(UsageViewTest, NoReportsShowsOnlyTheHint) {
    LimitsHarness h;
    showOnly(h.model, {});
    h.turn();
    UsageView view(h.model, h.context, utcFormat());
    view.resize(360, 600);
    view.show();
    auto* empty = named<QLabel>(&view, "usageEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "Включите источники на вкладке «Агенты».");
    EXPECT_TRUE(cardOrder(view).empty());
    // With no cards there is no reset to wait for.
    EXPECT_FALSE(view.refreshOnReset().sleeping());

    showOnly(h.model, {"Codex"});
    h.turn();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(cardOrder(view), std::vector<std::string>{"Codex"});
}

TEST(UsageViewTest, CardsFollowTheReportOrderAndKeepTheirStateAcrossRefreshes) {
    LimitsHarness h;
    showOnly(h.model, {"Codex", "Kimi", "Claude Code"});
    // The 300 here is also the number in the row name "periodRow:300" looked up below.
    h.model.setUsageSnapshots({{"Codex", snapshot("Codex", {{300, 40, kLimitsNow + 3600}})}});
    h.turn();
    UsageView view(h.model, h.context, utcFormat());
    view.resize(360, 900);
    view.show();
    const auto before = cardOrder(view);
    ASSERT_EQ(before.size(), 3u);

    UsageCard* codex = view.card("Codex");
    auto* row = named<PeriodRow>(codex, "periodRow:300");
    ASSERT_NE(row, nullptr);
    // An open row and a half-typed key live only in the widgets, so rebuilding a card would lose
    // them.
    row->setExpanded(true);
    named<QPushButton>(view.card("Kimi"), "planConnect")->click();
    auto* key = named<QLineEdit>(view.card("Kimi"), "planKey");
    key->setText("sk-typed");

    // Pinning Kimi moves it up; the cards, the open row and the typed key stay.
    h.model.setPinnedSubscriptions({"Kimi"});
    // The second value goes from 40 to 45, so the row must take new data and still be the same
    // object.
    h.model.setUsageSnapshots({{"Codex", snapshot("Codex", {{300, 45, kLimitsNow + 3600}})}});
    h.turn();
    // Comparing pointers tells a kept card from a rebuilt one that merely looks the same.
    EXPECT_EQ(view.card("Codex"), codex);
    EXPECT_EQ(named<PeriodRow>(codex, "periodRow:300"), row);
    EXPECT_TRUE(row->expanded());
    EXPECT_EQ(key->text(), "sk-typed");
    EXPECT_EQ(cardOrder(view).front(), "Kimi");
}

TEST(UsageViewTest, TheModeSegmentsSwitchEveryCardAndResetWhenTheTabIsLeft) {
    LimitsHarness h;
    showOnly(h.model, {"Codex", "Kimi"});
    h.turn();
    QWidget panel;
    // The panel owns the view as its Qt parent. It is declared after the harness and so is
    // destroyed before the model that the view uses.
    auto* view = new UsageView(h.model, h.context, utcFormat(), &panel);
    panel.resize(360, 600);
    view->resize(360, 600);
    panel.show();
    auto* context = named<QPushButton>(view, "usageContext");
    auto* subscriptions = named<QPushButton>(view, "usageSubscriptions");
    ASSERT_TRUE(context && subscriptions);
    EXPECT_TRUE(subscriptions->isChecked());
    EXPECT_EQ(named<QWidget>(view, "usageMode")->accessibleName(), "Показатели");

    context->click();
    EXPECT_TRUE(view->showContext());
    EXPECT_TRUE(named<QWidget>(view->card("Codex"), "contextDetails")->isVisibleTo(view));
    EXPECT_FALSE(named<QWidget>(view->card("Kimi"), "planConnect")->isVisibleTo(view));

    // The panel window closing keeps the mode; leaving the tab drops it.
    panel.hide();
    // Hiding a parent sends hide events to its visible children too, so the view must tell this
    // from its own hide().
    panel.show();
    EXPECT_TRUE(view->showContext());
    view->hide();
    view->show();
    EXPECT_FALSE(view->showContext());
    EXPECT_TRUE(subscriptions->isChecked());
}

TEST(UsageViewTest, AProviderLinkScrollsItsCardToTheTop) {
    LimitsHarness h;
    showOnly(h.model, {"Codex", "Claude Code", "OpenCode", "Kimi", "MiniMax Code"});
    h.turn();
    UsageView view(h.model, h.context, utcFormat());
    // The low height makes five cards overflow, which gives the scroll bar a range to move in.
    view.resize(360, 260);
    view.show();
    auto* scroll = named<QScrollArea>(&view, "usageScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    UsageCard* target = view.card("Kimi");
    ASSERT_NE(target, nullptr);
    view.scrollToCard("Kimi");
    // A card near the bottom cannot reach the top edge, so its y is capped at the end of the
    // scroll range.
    EXPECT_EQ(scroll->verticalScrollBar()->value(),
              std::min(target->y(), scroll->verticalScrollBar()->maximum()));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    const int at = scroll->verticalScrollBar()->value();
    // An unknown id must leave the position alone.
    view.scrollToCard("Nobody");
    EXPECT_EQ(scroll->verticalScrollBar()->value(), at);
}

TEST(UsageViewTest, TimeTextsFollowTheClockWhileShown) {
    LimitsHarness h;
    showOnly(h.model, {"Codex"});
    // 7500 seconds are 2 h 5 min. After advancing 600 seconds, 6900 remain, or 1 h 55 min, and the
    // report's age grows from 60 to 660 seconds, or 11 minutes.
    h.model.setUsageSnapshots({{"Codex", snapshot("Codex", {{300, 40, kLimitsNow + 7500}})}});
    h.turn();
    UsageView view(h.model, h.context, utcFormat());
    view.show();
    const QStringList before = testing::shownTexts(*view.card("Codex"));
    EXPECT_TRUE(before.contains("Сброс через 2 ч 5 мин"));
    EXPECT_TRUE(before.contains("1 мин. назад"));
    h.scheduler.advance(600);
    const QStringList after = testing::shownTexts(*view.card("Codex"));
    EXPECT_TRUE(after.contains("Сброс через 1 ч 55 мин"));
    EXPECT_TRUE(after.contains("11 мин. назад"));
    view.hide();
    // A hidden view must let go of the seconds clock.
    EXPECT_FALSE(h.seconds.ticking());
}

TEST(UsageViewTest, AWindowResetRefreshesTheTabOnceAndTracksTheNextReset) {
    LimitsHarness h;
    showOnly(h.model, {"Codex"});
    // The resets lie at 600 and 7200 seconds, so passing the first leaves the second to track.
    h.model.setUsageSnapshots({{"Codex", snapshot("Codex", {{300, 40, kLimitsNow + 600},
                                                            {10080, 20, kLimitsNow + 7200}})}});
    h.turn();
    UsageView view(h.model, h.context, utcFormat());
    view.show();
    std::vector<Date> assignments;
    // Registered after the view is shown, so assignments made during its setup are not counted.
    h.model.addObserver([&](const PanelModel::Changes& changes) {
        if (changes.contains(PanelField::displayTime)) assignments.push_back(h.model.displayTime());
    });
    EXPECT_TRUE(view.refreshOnReset().sleeping());
    EXPECT_NE(named<QWidget>(view.card("Codex"), "periodRow:300"), nullptr);

    h.scheduler.advance(600);
    ASSERT_EQ(assignments.size(), 1u);
    EXPECT_DOUBLE_EQ(assignments[0], kLimitsNow + 600);
    // The passed window is gone and the week's reset is tracked.
    EXPECT_EQ(named<QWidget>(view.card("Codex"), "periodRow:300"), nullptr);
    EXPECT_TRUE(view.refreshOnReset().sleeping());

    // Hidden, the tab waits for nothing.
    view.hide();
    EXPECT_FALSE(view.refreshOnReset().sleeping());
    // This moves the clock to 7800 seconds, past the second reset at 7200, so a wait left running
    // would add another assignment.
    h.scheduler.advance(7200);
    EXPECT_EQ(assignments.size(), 1u);
}

}  // namespace
}  // namespace korvane
