/*
 * Builds the agents tab once in the constructor and from then on only adjusts it: refresh() pulls
 * sessions, reports and settings from the model, turns them into card inputs through cards(), and
 * brings the cards and switches into line. Control runs in a loop, since a switch writes to the
 * model, the model tells its observer, and the observer calls refresh(). Work that makes sense
 * only on screen, meaning the client check and the watch on quota resets, starts when the tab is
 * shown and ends when it is hidden.
 */
#include "app/views/tabs/SourcesView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/model/DesktopClients.h"
#include "app/views/ViewContext.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Labels.h"
#include "app/views/common/Palette.h"
#include "app/views/tabs/ToggleSwitch.h"

namespace korvane {

namespace {

constexpr int kCaption = 10;
constexpr int kHeadline = 13;

QLabel* caption(const QString& text, const QColor& colour, QWidget* parent) {
    QLabel* label = textLabel(text, textFont(kCaption), colour, parent);
    // Wrapping lets the long notes grow downwards, which the column needs because it never scrolls
    // sideways.
    label->setWordWrap(true);
    return label;
}

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(kHeadline, QFont::DemiBold));
    return label;
}

// A title, flexible space and a switch whose accessible name is the title.
QWidget* settingRow(const QString& title, const QString& objectName, ToggleSwitch*& toggle,
                    std::function<void(bool)> assign, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(13));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // Fills the caller's pointer by reference, so the member switches are set before the
    // constructor's first refresh() uses them. The row owns the switch, and the caller only
    // borrows it.
    toggle = new ToggleSwitch(title, std::move(assign), row);
    toggle->setObjectName(objectName);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

std::vector<SourceCardInput> SourcesView::cards(const std::vector<AgentEvent>& sessions,
                                                const std::vector<UsageReport>& reports) {
    // Seeding the built-in names with 0 gives each of them a card even when it has no session at
    // all.
    std::map<std::string, int> counts;
    for (const std::string& name : AgentEvent::builtInSources())
        counts[name] = 0;
    // Child sessions are not counted: two top-level sessions and one child of the same source give
    // 2. A source outside the built-in names gets an entry only through a top-level session, so
    // one that has nothing but children gets no card.
    for (const AgentEvent& session : sessions)
        if (!session.parent) ++counts[session.source];
    // std::map orders the names bytewise: the plain string order.
    std::vector<SourceCardInput> out;
    for (const auto& [name, count] : counts) {
        SourceCardInput card{name, count, std::nullopt};
        const std::string& id = name;  // a structured binding is not capturable before clang 16
        // The first report with a matching id wins; without one the card keeps an empty optional.
        const auto report = std::find_if(reports.begin(), reports.end(),
                                         [&](const UsageReport& r) { return r.id == id; });
        if (report != reports.end()) card.report = *report;
        out.push_back(std::move(card));
    }
    return out;
}

// The widgets are all in place before the observer is registered and refresh() runs, because
// refresh() dereferences them without a null check.
SourcesView::SourcesView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_context(context),
      m_resets(model, context.scheduler, context.clock) {
    setObjectName(QStringLiteral("sourcesView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sourcesScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so wrapped captions reflow and only vertical
    // scrolling is left.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("sourcesContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(13, 9, 13, 9);
    column->setSpacing(10);

    m_shortcutWarning = caption(QStringLiteral("Сочетание недоступно. В меню шестерёнки выберите "
                                               "«Открыть панель» и другие клавиши."),
                                palette::systemOrange(), content);
    m_shortcutWarning->setObjectName(QStringLiteral("shortcutWarning"));
    column->addWidget(m_shortcutWarning);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(4, 0, 4, 0);
    header->addWidget(headline(QStringLiteral("Подключения"), content));
    header->addStretch(1);
    auto* local = caption(QStringLiteral("Локальная проверка"), palette::quiet(), content);
    local->setWordWrap(false);
    header->addWidget(local);
    column->addLayout(header);

    // Cards get a layout of their own, so that a card's index in it equals its position in the
    // order refresh() computes, with no offset for the warning and the header above.
    m_cardColumn = new QVBoxLayout();
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(10);
    column->addLayout(m_cardColumn);

    column->addWidget(caption(QStringLiteral("Переключатель скрывает агента. Пауза останавливает "
                                             "чтение сессий и обновление квот. В обоих случаях "
                                             "запросы возвращаются агенту."),
                              palette::quiet(), content));
    auto* divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    // The frame has no shape of its own; its auto-filled background is the line, so the Window
    // role carries the colour.
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, palette::edge());
    divider->setPalette(line);
    column->addWidget(divider);

    auto* switches = new QVBoxLayout();
    switches->setContentsMargins(4, 0, 4, 0);
    switches->setSpacing(10);
    switches->addWidget(headline(QStringLiteral("Подтверждения и уведомления"), content));
    switches->addWidget(settingRow(
        QStringLiteral("Принимать запросы в панели"), QStringLiteral("acceptsRequests"), m_accepts,
        [this](bool on) { m_model.setAcceptsRequests(on); }, content));
    ToggleSwitch* popups = nullptr;
    m_popupRow = settingRow(
        QStringLiteral("Раскрывать панель при запросе"), QStringLiteral("requestPopups"), popups,
        [this](bool on) { m_model.setRequestPopups(on); }, content);
    m_popups = popups;
    switches->addWidget(m_popupRow);
    // The text stays empty here because refresh() picks it from the popup setting.
    m_popupNote = caption(QString(), palette::quiet(), content);
    m_popupNote->setObjectName(QStringLiteral("requestPopupsNote"));
    switches->addWidget(m_popupNote);
    m_inAgents = caption(QStringLiteral("Все решения и ответы остаются в агентах."),
                         palette::quiet(), content);
    m_inAgents->setObjectName(QStringLiteral("requestsInAgents"));
    switches->addWidget(m_inAgents);
    switches->addWidget(settingRow(
        QStringLiteral("Уведомлять о смене статуса"), QStringLiteral("alerts"), m_alerts,
        [this](bool on) { m_model.setAlerts(on); }, content));
    switches->addWidget(caption(QStringLiteral("Предупреждения об остатке, режим демонстрации, "
                                               "остров и клавиши доступны в меню шестерёнки."),
                                palette::quiet(), content));
    column->addLayout(switches);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // A hidden tab draws nothing: it catches up when it shows.
    m_observer = m_model.addObserver([this](const PanelModel::Changes&) {
        if (isVisible()) refresh();
    });
    // The tab is not visible yet, so this fills the widgets without starting the reset watch.
    refresh();
}

SourcesView::~SourcesView() {
    // The observer captures this, so it must be gone before the widget is; the model lives on and
    // would otherwise call into a destroyed object.
    m_model.removeObserver(m_observer);
}

void SourcesView::refresh() {
    // One reading of the clock serves both the reports and the cards, so they agree on what has
    // already passed.
    const Date now = m_context.clock.now();
    const std::vector<UsageReport> reports = m_model.usageReports(now);
    const std::vector<SourceCardInput> inputs = cards(m_model.sessions(), reports);
    // Started only while visible: hideEvent() stops the watch, and a refresh of a hidden tab must
    // not start it again.
    if (isVisible()) m_resets.update(reports);

    std::vector<std::string> order;
    std::set<std::string> names;
    for (const auto& input : inputs) {
        order.push_back(input.name);
        names.insert(input.name);
    }
    // Drops cards whose source is gone. The widget leaves the layout, is deleted, and its map
    // entry goes in the same step so that no dangling pointer stays behind; erase() returns the
    // next entry to go on with.
    for (auto card = m_cards.begin(); card != m_cards.end();) {
        if (names.contains(card->first)) {
            ++card;
            continue;
        }
        m_cardColumn->removeWidget(card->second);
        delete card->second;
        card = m_cards.erase(card);
    }
    QWidget* content = m_scroll->widget();
    for (const auto& input : inputs) {
        // For a new name operator[] creates a null entry, which is filled here. The new card joins
        // the column in the ordering step below, since a new name also changes the order.
        auto& card = m_cards[input.name];
        if (!card) card = new SourceCard(m_model, m_context.artwork, input.name, content);
        card->refresh(input, now);
    }
    if (order != m_order) {
        // Only a new card or a gone one moves the others; the kept ones are moved, not rebuilt.
        for (size_t i = 0; i < order.size(); ++i) {
            SourceCard* card = m_cards[order[i]];
            // With cards a and c in place and b new, a is already at 0, b has index -1 and is
            // inserted at 1, and c has thereby moved to 2 and is left alone.
            if (m_cardColumn->indexOf(card) != int(i)) {
                m_cardColumn->removeWidget(card);
                m_cardColumn->insertWidget(int(i), card);
            }
        }
        m_order = std::move(order);
    }

    const auto& settings = m_model.settings();
    m_shortcutWarning->setVisible(m_model.shortcutUnavailable());
    // setOn() does not run the switch's action, so showing the settings here does not write them
    // back to the model.
    m_accepts->setOn(settings.acceptsRequests());
    m_popups->setOn(settings.requestPopups());
    m_alerts->setOn(settings.alerts());
    // The popup switch and its note matter only while the panel accepts requests; otherwise the
    // line saying that decisions stay in the agents takes their place.
    m_popupRow->setVisible(settings.acceptsRequests());
    m_popupNote->setVisible(settings.acceptsRequests());
    m_inAgents->setVisible(!settings.acceptsRequests());
    const QString note =
        settings.requestPopups()
            ? QStringLiteral(
                  "Запрос откроется без перехвата клавиатуры. Если панель уже открыта, нажмите "
                  "«Запросы».")
            : QStringLiteral(
                  "О запросах сообщит значок в области уведомлений. Откройте панель, "
                  "чтобы ответить.");
    if (m_popupNote->text() != note) m_popupNote->setText(note);
}

// Reads the layout rather than the map, so the result is what is really placed in the column; the
// cast skips items that are not cards.
std::vector<const SourceCard*> SourcesView::shownCards() const {
    std::vector<const SourceCard*> out;
    for (int i = 0; i < m_cardColumn->count(); ++i)
        if (auto* card = dynamic_cast<const SourceCard*>(m_cardColumn->itemAt(i)->widget()))
            out.push_back(card);
    return out;
}

void SourcesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes up for the model changes skipped while hidden. The widget already counts as visible
    // inside its show event, so this call also starts the reset watch.
    refresh();
    // A show event can arrive while the check is already running, for example when the window
    // system restores the window; the active() test keeps a second timer from being started.
    if (!m_context.workspace || m_clientCheck.active()) return;
    // Checks at once, because the repeating task is there for the later rounds and the user should
    // not wait an interval for the first result.
    checkClients();
    m_clientCheck = m_context.scheduler.every(kClientCheckInterval, [this] { checkClients(); });
}

void SourcesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Both periodic jobs end with the tab's visibility; showEvent() sets them up again.
    m_clientCheck.cancel();
    m_resets.stop();
}

void SourcesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The times of day follow the locale.
    if (event->type() == QEvent::LocaleChange && isVisible()) refresh();
}

void SourcesView::checkClients() {
    if (m_context.workspace) recheckRunningClients(m_model, *m_context.workspace);
}

}  // namespace korvane
