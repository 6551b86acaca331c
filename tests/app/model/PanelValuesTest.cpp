// The panel's small value types: shortcuts, island styles, tabs, the capsule size and the
// notice kinds.
#include <gtest/gtest.h>

#include "app/model/IslandIndicator.h"
#include "app/model/IslandStyle.h"
#include "app/model/PanelNotice.h"
#include "app/model/PanelShortcut.h"
#include "app/model/PanelTab.h"

namespace korvane {
namespace {

// Each raw value must survive the trip in both directions, since parsing is the inverse of
// rawValue.
TEST(PanelShortcut, RawValuesTitlesKeysymsAndModifierRoles) {
    struct Row {
        PanelShortcut shortcut;
        const char* raw;
        const char* title;
        uint32_t keysym;
        // Bit mask of ModifierRole values. Both space shortcuts share keysym 0x20, so these bits
        // are what tells them apart.
        uint8_t roles;
    };
    const Row rows[] = {
        {PanelShortcut::space, "space", "Ctrl+Alt+Space", 0x20,
         ModifierRole::control | ModifierRole::alt},
        {PanelShortcut::p, "p", "Ctrl+Alt+P", 0x70, ModifierRole::control | ModifierRole::alt},
        {PanelShortcut::shiftSpace, "shiftSpace", "Ctrl+Shift+Space", 0x20,
         ModifierRole::control | ModifierRole::shift},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.shortcut), row.raw);
        EXPECT_EQ(panelShortcut(row.raw), row.shortcut);
        EXPECT_EQ(title(row.shortcut), row.title);
        EXPECT_EQ(keysym(row.shortcut), row.keysym);
        EXPECT_EQ(modifierRoles(row.shortcut), row.roles);
    }
    // Parsing is exact: a change of case, an empty string or a trailing space gives no shortcut
    // instead of a near match.
    for (const char* other : {"P", "Space", "", "shiftspace", "space "})
        EXPECT_FALSE(panelShortcut(other)) << other;
}

TEST(PanelShortcut, TrayToolTipNamesTheHeldKeyOrWhyThereIsNone) {
    using Status = HotKey::Status;
    // The key is named just for the active status. taken, failed and none share one text asking
    // for another choice, and wayland has its own, because choosing a different shortcut would not
    // help there.
    const struct {
        PanelShortcut shortcut;
        Status status;
        const char* tip;
    } cases[] = {
        {PanelShortcut::space, Status::active, "Korvane  Ctrl+Alt+Space"},
        {PanelShortcut::shiftSpace, Status::active, "Korvane  Ctrl+Shift+Space"},
        {PanelShortcut::p, Status::taken, "Korvane · Выберите сочетание в настройках панели"},
        {PanelShortcut::p, Status::failed, "Korvane · Выберите сочетание в настройках панели"},
        {PanelShortcut::p, Status::none, "Korvane · Выберите сочетание в настройках панели"},
        {PanelShortcut::space, Status::wayland,
         "Korvane · Глобальные клавиши недоступны в Wayland."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcutToolTip(c.shortcut, c.status), c.tip);
}

TEST(PanelValues, IslandStylesAndTabsParseOnlyTheirExactRawValues) {
    EXPECT_EQ(islandStyle("belowMenu"), IslandStyle::belowMenu);
    EXPECT_EQ(islandStyle("narrow"), IslandStyle::narrow);
    EXPECT_EQ(rawValue(IslandStyle::standard), "standard");
    EXPECT_FALSE(islandStyle("below"));
    EXPECT_FALSE(islandStyle("Standard"));

    // The raw values of tabs are the Russian labels themselves, so the English enumerator name
    // "usage" does not parse, nor does a label in lower case. Rewording a label therefore changes
    // what panelTab accepts.
    EXPECT_EQ(panelTab("Лимиты"), PanelTab::usage);
    EXPECT_EQ(panelTab("Агенты"), PanelTab::settings);
    EXPECT_EQ(rawValue(PanelTab::sessions), "Сессии");
    EXPECT_FALSE(panelTab("usage"));
    EXPECT_FALSE(panelTab("лимиты"));
}

TEST(IslandActivity, CapsuleWidthFollowsTheCountsText) {
    // The width grows by 8 for each further digit: 7 gives 52, 42 gives 60 and 100 gives 68. Zero
    // is narrower still, at 42. The pairs 99/60 and 100/68 pin the step between two and three
    // digits.
    const std::pair<int, double> rows[] = {{0, 42},  {7, 52},   {42, 60},
                                           {99, 60}, {100, 68}, {150, 68}};
    for (auto [count, width] : rows) {
        // The count is split over the two numbers to show that their sum decides the width. For
        // 150 both halves are 75, two digits each, yet the expected width is the three-digit 68.
        IslandActivity activity{count / 2, count - count / 2, false};
        EXPECT_EQ(activity.size(), (IslandSize{width, 24})) << count;
    }
}

TEST(IslandIndicator, EveryAssignmentNotifiesUntilTheObserverLeaves) {
    IslandIndicator indicator;
    int calls = 0;
    // The lambda holds a reference to calls, so the counter has to outlive the registration.
    auto id = indicator.addObserver([&] { ++calls; });
    indicator.setActivity({1, 0, true});
    indicator.setHasRequest(true);
    // One call per assignment, and none for registering: an immediate call from addObserver would
    // make this 3.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(indicator.activity(), (IslandActivity{1, 0, true}));
    EXPECT_TRUE(indicator.hasRequest());
    indicator.removeObserver(id);
    // The value changes once more, but the count has to stay at 2 because the observer was removed
    // by its id.
    indicator.setHasRequest(false);
    EXPECT_EQ(calls, 2);
}

TEST(PanelNotice, KindsCompareByCaseAndPayload) {
    using Kind = PanelNotice::Kind;
    WindowLimit window{300, 85, 1000};
    // Same length and usage as window but a later reset, so it belongs to another period and its
    // warning must not count as the same notice.
    WindowLimit laterReset{300, 85, 2000};
    EXPECT_NE(Kind(PanelNotice::LowQuota{window}), Kind(PanelNotice::LowQuota{laterReset}));
    EXPECT_EQ(Kind(PanelNotice::LowQuota{window}), Kind(PanelNotice::LowQuota{window}));
    EXPECT_EQ(Kind(PanelNotice::Activity{Phase::done}), Kind(PanelNotice::Activity{Phase::done}));
    EXPECT_NE(Kind(PanelNotice::Activity{Phase::done}), Kind(PanelNotice::Activity{Phase::failed}));
    // Outcomes are compared by enumerator, as they carry no window or phase.
    EXPECT_NE(Kind(PanelNotice::Outcome::expired), Kind(PanelNotice::Outcome::returned));
}

TEST(IslandPlacement, EqualWhenFrameAndSideAreEqual) {
    IslandPlacement a{{100, 0, 52, 24}, 0};
    EXPECT_EQ(a, (IslandPlacement{{100, 0, 52, 24}, 0}));
    // Each inequality changes a single value, first the frame's second coordinate and then the
    // side (0 against 18), so neither can be dropped from the comparison unnoticed.
    EXPECT_NE(a, (IslandPlacement{{100, 1, 52, 24}, 0}));
    EXPECT_NE(a, (IslandPlacement{{100, 0, 52, 24}, 18}));
}

}  // namespace
}  // namespace korvane
