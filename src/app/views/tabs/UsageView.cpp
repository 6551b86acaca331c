/*
 * Builds the mode control and the scrolling column once, then brings the cards in line with the
 * model through refresh(). Model notifications, mode changes, the tab being shown and the ticker's
 * callbacks all lead there, so a card's content is set in one place. m_cards finds cards by source
 * id, while the column's layout holds their order, with the empty text first and the stretch last.
 * The ticker subscription and the reset task run only between showEvent and hideEvent.
 */
#include "app/views/tabs/UsageView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/views/ViewContext.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Palette.h"
#include "app/views/tabs/UsageCard.h"
#include "app/views/tabs/UsageFormat.h"
#include "app/views/tabs/UsageLabel.h"

namespace korvane {
namespace {

QPushButton* segment(const QString& title, const char* name, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(title);
    button->setCheckable(true);
    // A click on a segment leaves the keyboard focus where it was, for example in a card's text
    // field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(textFont(11, QFont::Medium));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

UsageView::UsageView(PanelModel& model, ViewContext& context, QWidget* parent)
    : UsageView(model, context, std::make_unique<UsageFormat>(), parent) {}

UsageView::UsageView(PanelModel& model, ViewContext& context, std::unique_ptr<UsageFormat> format,
                     QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_context(context),
      m_format(std::move(format)),
      m_refresh(model, context.scheduler, context.clock) {
    setObjectName(QStringLiteral("usageView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The segment control; its own label is only its accessible name.
    auto* control = new QWidget(this);
    control->setObjectName(QStringLiteral("usageMode"));
    control->setAccessibleName(QStringLiteral("Показатели"));
    control->setAttribute(Qt::WA_StyledBackground);
    control->setStyleSheet(
        QStringLiteral("#usageMode { background: rgba(255,255,255,15); border-radius: 7px; }"
                       "#usageMode QPushButton { border: none; border-radius: 5px; padding: 3px 0;"
                       " color: white; background: transparent; }"
                       "#usageMode QPushButton:checked { background: rgba(255,255,255,46); }"));
    auto* segments = new QHBoxLayout(control);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    m_subscriptionsSegment = segment(QStringLiteral("Подписки"), "usageSubscriptions", control);
    m_contextSegment = segment(QStringLiteral("Контекст"), "usageContext", control);
    // Matches the initial m_showContext of false; setShowContext keeps the two in step from here
    // on.
    m_subscriptionsSegment->setChecked(true);
    auto* group = new QButtonGroup(control);
    group->setExclusive(true);
    group->addButton(m_subscriptionsSegment);
    group->addButton(m_contextSegment);
    segments->addWidget(m_subscriptionsSegment);
    segments->addWidget(m_contextSegment);
    // clicked comes from user clicks and not from setChecked, so setShowContext can set the
    // buttons without calling itself again.
    connect(m_subscriptionsSegment, &QPushButton::clicked, this, [this] { setShowContext(false); });
    connect(m_contextSegment, &QPushButton::clicked, this, [this] { setShowContext(true); });
    auto* controlRow = new QHBoxLayout;
    controlRow->setContentsMargins(15, 0, 15, 6);
    controlRow->addWidget(control);
    layout->addLayout(controlRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("usageScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("usageCards"));
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(12, 4, 12, 4);
    m_column->setSpacing(8);
    m_empty = new UsageLabel(content, 13, QFont::Normal, Wrap::lines);
    m_empty->setObjectName(QStringLiteral("usageEmpty"));
    m_empty->setColour(palette::quiet());
    m_empty->setAlignment(Qt::AlignHCenter);
    m_empty->setContent("Включите источники на вкладке «Агенты».");
    m_column->addWidget(m_empty);
    // Takes up the spare height below the cards. refresh() inserts cards from index 1, before this
    // stretch, so it stays last.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    m_observer = m_model.addObserver([this](const PanelModel::Changes&) { refresh(); });
    refresh();
}

// Both callbacks capture this, so they must be detached before the widget goes; the model and the
// context live on after it.
UsageView::~UsageView() {
    m_model.removeObserver(m_observer);
    if (m_ticking) m_context.seconds.leave(m_tick);
}

void UsageView::setShowContext(bool value) {
    // The group is exclusive, so unchecking the checked button has no effect; it is checking the
    // other one that moves the selection. Both calls are therefore needed to cover both
    // directions. They come before the early return so that the buttons match the mode even when
    // it has not changed.
    m_subscriptionsSegment->setChecked(!value);
    m_contextSegment->setChecked(value);
    if (value == m_showContext) return;
    m_showContext = value;
    refresh();
}

UsageCard* UsageView::card(const std::string& source) const {
    auto found = m_cards.find(source);
    return found == m_cards.end() ? nullptr : found->second;
}

void UsageView::scrollToCard(const std::string& source) {
    UsageCard* target = card(source);
    if (!target || !target->isVisibleTo(m_scroll->widget())) return;
    // Applies any pending layout first, as y() would otherwise be the position from before the
    // latest insertions or height changes. The scroll bar limits the value to its range, so a card
    // near the end may stop short of the top.
    m_scroll->widget()->layout()->activate();
    m_scroll->verticalScrollBar()->setValue(target->y());
}

void UsageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // m_ticking records whether m_tick is a live subscription, so repeated show events join once
    // and leave is called only for a joined id.
    if (!m_ticking) {
        m_tick = m_context.seconds.join([this] { refresh(); });
        m_ticking = true;
    }
    refresh();
}

void UsageView::hideEvent(QHideEvent* event) {
    // Stops the task before the mode reset below, whose refresh() does not start it again because
    // the tab is no longer visible.
    m_refresh.stop();
    if (m_ticking) {
        m_context.seconds.leave(m_tick);
        m_ticking = false;
    }
    // Hidden itself (the tab was left), not with its window: the mode starts afresh.
    if (isHidden()) setShowContext(false);
    QWidget::hideEvent(event);
}

// Matches cards to reports by id, reusing, creating and deleting as needed. With cards a and b and
// reports b and c, b is moved to kept at index 1, c is created at index 2, and a, left behind in
// m_cards, is deleted.
void UsageView::refresh() {
    const std::vector<UsageReport> reports = m_model.usageReports(m_context.clock.now());
    std::map<std::string, UsageCard*> kept;
    int at = 1;  // after the empty text
    for (const UsageReport& report : reports) {
        // A repeated id is skipped without advancing the index, so the first report with that id
        // decides the card's content and place.
        if (kept.count(report.id)) continue;
        UsageCard* card;
        auto found = m_cards.find(report.id);
        if (found != m_cards.end()) {
            card = found->second;
            // Taking the reused card out of m_cards leaves there only the cards whose source has
            // gone, which the loop at the end deletes.
            m_cards.erase(found);
        } else {
            card = new UsageCard(
                m_model, m_context, *m_format,
                [this](const std::string& target) { scrollToCard(target); }, m_scroll->widget());
        }
        card->update(report, m_showContext ? UsageMode::context : UsageMode::subscriptions);
        // indexOf gives -1 for a new card, so it is always inserted. A card already in its place
        // is left alone, which spares the layout needless work on every tick.
        if (m_column->indexOf(card) != at) {
            m_column->removeWidget(card);
            m_column->insertWidget(at, card);
        }
        card->show();
        ++at;
        kept.emplace(report.id, card);
    }
    // Deleting a widget also takes it out of its layout, so the column needs no separate removal.
    for (auto& [id, card] : m_cards)
        delete card;
    m_cards = std::move(kept);
    m_empty->setVisible(reports.empty());
    // The task gets new reports only while the tab is visible; showEvent calls refresh() to hand
    // it the current ones again.
    if (isVisible()) m_refresh.update(reports);
}

}  // namespace korvane
