/*
 * Shows one of four prebuilt pages in a stacked widget, chosen anew from the model on each
 * `refresh`. The constructor builds the pages in index order, fills in the version and ends with a
 * first `refresh`. Clicks do not change the page or the labels here: they write to the model or
 * call a callback, and the new state appears when `refresh` next reads it. The controls page is
 * brought up to date even while another page covers it, and its source filter menu is reconciled
 * with the enabled sessions instead of being rebuilt.
 */
#include "app/views/panel/PanelFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <set>

#include "app/model/PanelModel.h"
#include "app/views/common/ElidedLabel.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/common/ToolButton.h"
#include "app/views/panel/MenuButton.h"
#include "app/views/panel/NoticeRow.h"
#include "app/views/panel/SettingsMenu.h"

namespace korvane {

namespace {

// Positions in `m_pages`. The constructor must insert the pages in this ascending order:
// QStackedWidget appends when the index is past its end, so inserting page 2 into an empty stack
// would put it at 0 and `refresh` would show the wrong page.
constexpr int kNoticePage = 0;
constexpr int kReviewPage = 1;
constexpr int kNotePage = 2;
constexpr int kControlsPage = 3;

// The layout is installed on `page`, which then owns it. The margins are zero because the footer's
// own row already insets the stack by 17 on each side.
QHBoxLayout* pageRow(QWidget* page) {
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

// Shared by the button's face and the menu entry that clears the filter, so the two read the same.
const QString kAllAgents = QStringLiteral("Все агенты");

}  // namespace

QString versionText(const std::string& version) {
    return QStringLiteral("Korvane ") +
           (version.empty() ? QStringLiteral("dev") : QString::fromStdString(version));
}

PanelFooter::PanelFooter(PanelModel& model, std::string version, std::function<void()> quit,
                         QWidget* parent)
    : QWidget(parent), m_model(model), m_quit(std::move(quit)) {
    setObjectName(QStringLiteral("panelFooter"));
    setFixedHeight(42);
    setFont(textFont(12));
    setForeground(this, palette::quiet());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(17, 0, 17, 0);
    m_pages = new QStackedWidget(this);
    row->addWidget(m_pages);

    // Closing only clears the notice in the model. The row stays on screen until `refresh` finds
    // no notice and picks the next page in its order.
    m_notice = new NoticeRow([this] { m_model.showNotice(std::nullopt); }, m_pages);
    m_pages->insertWidget(kNoticePage, m_notice);
    m_review = buildReviewHint();
    m_pages->insertWidget(kReviewPage, m_review);
    m_notePage = buildNote();
    m_pages->insertWidget(kNotePage, m_notePage);
    m_controls = buildControls();
    m_pages->insertWidget(kControlsPage, m_controls);
    // `m_version` is created by `buildControls`, so this must come after it. `refresh` needs the
    // widgets of all four pages and therefore runs last.
    m_version->setText(versionText(version));
    refresh();
}

// Defined here, where `ShortcutChoices` is a complete type. The header only forward-declares it,
// and the `unique_ptr` member could not be destroyed from there.
PanelFooter::~PanelFooter() = default;

// This page has fixed text, so `refresh` only switches to it and has nothing to update.
QWidget* PanelFooter::buildReviewHint() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("reviewHint"));
    QHBoxLayout* row = pageRow(page);
    row->addWidget(glyphLabel(Glyph::clock, 12, palette::quiet(), page));
    ElidedLabel* text = shrinkingLabel(QStringLiteral("Если время истечёт, ответьте в агенте."),
                                       textFont(10), palette::quiet(), page);
    text->setObjectName(QStringLiteral("reviewHintText"));
    row->addWidget(text, 1);
    return page;
}

// The text starts empty. `refresh` fills it just before it switches to this page.
QWidget* PanelFooter::buildNote() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("notePage"));
    QHBoxLayout* row = pageRow(page);
    m_note = new ElidedLabel(Qt::ElideRight, page);
    m_note->setObjectName(QStringLiteral("noteText"));
    m_note->setFont(textFont(12));
    m_note->setColour(palette::quiet());
    row->addWidget(m_note, 1);
    auto* close = new ToolButton(
        Glyph::xmark, QStringLiteral("Закрыть сообщение"), ToolActive::off,
        [this] { m_model.setNote(std::nullopt); }, page);
    close->setObjectName(QStringLiteral("closeNoteButton"));
    row->addWidget(close);
    return page;
}

// Builds both sides of each choice, filter and archive or version, and shortcut text or shortcut
// menu. `refreshControls` then hides the side that does not apply, and hidden widgets take no room
// in the row.
QWidget* PanelFooter::buildControls() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("footerControls"));
    QHBoxLayout* row = pageRow(page);
    const QColor quiet = palette::quiet();

    m_filter = new MenuButton(page);
    m_filter->setObjectName(QStringLiteral("filterMenu"));
    m_filter->addToFace(glyphLabel(Glyph::line3HorizontalDecrease, 12, quiet, m_filter));
    m_filterText = shrinkingLabel(kAllAgents, textFont(12), quiet, m_filter);
    m_filterText->setObjectName(QStringLiteral("filterText"));
    m_filter->addToFace(m_filterText);
    m_filter->addToFace(glyphLabel(Glyph::chevronDown, 9, quiet, m_filter));
    m_filter->menu()->setObjectName(QStringLiteral("filterMenuEntries"));
    // This entry is added first and kept out of `m_filterEntries`, so `refreshFilterEntries` does
    // not delete it and source entries land below it.
    QAction* all = m_filter->menu()->addAction(kAllAgents);
    all->setObjectName(QStringLiteral("filter.all"));
    connect(all, &QAction::triggered, this, [this] { m_model.setFilter(std::nullopt); });
    row->addWidget(m_filter);

    // The toggle reads the model at click time, not the button's look. The filled symbol and the
    // active state follow in `refreshControls`.
    m_archive = new ToolButton(
        Glyph::archivebox, QStringLiteral("Архив панели"), ToolActive::off,
        [this] { m_model.setShowArchive(!m_model.showArchive()); }, page);
    m_archive->setObjectName(QStringLiteral("archiveButton"));
    row->addWidget(m_archive);

    m_version = shrinkingLabel(QString(), textFont(12), quiet, page);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    row->addWidget(m_version);
    // Pushes what follows to the right edge, whichever widgets show on the left.
    row->addStretch(1);

    m_shortcut = textLabel(QString(), textFont(11, QFont::Medium), quiet, page);
    m_shortcut->setObjectName(QStringLiteral("shortcutLabel"));
    m_shortcut->setToolTip(plainToolTip(QStringLiteral("Открыть или закрыть панель")));
    row->addWidget(m_shortcut);

    m_shortcutMenu = new MenuButton(page);
    m_shortcutMenu->setObjectName(QStringLiteral("shortcutUnavailableMenu"));
    m_shortcutMenu->addToFace(textLabel(QStringLiteral("Сменить клавиши"),
                                        textFont(11, QFont::Medium), palette::systemOrange(),
                                        m_shortcutMenu));
    m_shortcutMenu->menu()->setObjectName(QStringLiteral("shortcutUnavailableEntries"));
    // The choices work on a menu owned by the button. As a member, this object is destroyed before
    // QWidget deletes the footer's children, so the menu still exists at that point.
    m_shortcutChoices =
        std::make_unique<ShortcutChoices>(m_shortcutMenu->menu(), m_model, "unavailableShortcut");
    row->addWidget(m_shortcutMenu);

    m_refresh = new ToolButton(
        Glyph::arrowClockwise, QStringLiteral("Обновить"), ToolActive::off,
        [this] {
            // The callback may be unset, and calling an empty `std::function` throws.
            if (m_model.onRefresh) m_model.onRefresh();
        },
        page);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    row->addWidget(m_refresh);

    m_more = new MenuButton(page);
    m_more->setObjectName(QStringLiteral("moreMenu"));
    m_more->addToFace(glyphLabel(Glyph::ellipsisCircle, 14, quiet, m_more));
    m_more->menu()->setObjectName(QStringLiteral("moreMenuEntries"));
    QAction* quitAction = m_more->menu()->addAction(QStringLiteral("Завершить Korvane"));
    quitAction->setObjectName(QStringLiteral("quit"));
    connect(quitAction, &QAction::triggered, this, [this] {
        if (m_quit) m_quit();
    });
    row->addWidget(m_more);
    return page;
}

// The order of the branches is the priority: notice, review, note, controls. A note set during a
// review, for example, waits in the model behind the review hint and appears once the review has
// ended, if it is still set and no notice has come up.
void PanelFooter::refresh() {
    const RequestQueue& queue = m_model.requests();
    if (const auto& notice = m_model.notice()) {
        // In presentation mode the project folder is left out of the detail line. The row is
        // filled before the page is switched, so old text is not shown.
        m_notice->setNotice(
            *notice, m_model.settings().presentationMode() ? HideProjects::yes : HideProjects::no);
        m_pages->setCurrentIndex(kNoticePage);
    } else if (queue.reviewing()) {
        m_pages->setCurrentIndex(kReviewPage);
    } else if (const auto& note = m_model.note()) {
        const QString text = QString::fromStdString(*note);
        m_note->setText(text);
        // The label cuts long text at its right end, so the tooltip carries the whole note.
        m_note->setToolTip(plainToolTip(text));
        m_pages->setCurrentIndex(kNotePage);
    } else {
        m_pages->setCurrentIndex(kControlsPage);
    }
    refreshControls();
}

// Reads the stack itself and not the model, so the answer is the page chosen by the last
// `refresh`, even if the model has changed since.
QString PanelFooter::page() const {
    switch (m_pages->currentIndex()) {
        case kNoticePage:
            return QStringLiteral("notice");
        case kReviewPage:
            return QStringLiteral("review");
        case kNotePage:
            return QStringLiteral("note");
        default:
            return QStringLiteral("controls");
    }
}

void PanelFooter::refreshControls() {
    const bool sessions = m_model.tab() == PanelTab::sessions;
    m_filter->setVisible(sessions);
    m_archive->setVisible(sessions);
    m_version->setVisible(!sessions);
    // On the other tabs the filter and archive widgets are hidden and keep their old state. They
    // catch up here when the sessions tab returns.
    if (sessions) {
        const auto& filter = m_model.filter();
        // The name comes from the model's filter and not from the menu entries, so a filter whose
        // source has left the list still shows by name. The next line reads this label back and
        // must follow it.
        m_filterText->setText(filter ? QString::fromStdString(*filter) : kAllAgents);
        m_filter->setLabel(m_filterText->text(), QString());
        refreshFilterEntries();
        const bool archive = m_model.showArchive();
        m_archive->setSymbol(archive ? Glyph::archiveboxFill : Glyph::archivebox);
        m_archive->setActive(archive ? ToolActive::on : ToolActive::off);
    }

    const PanelShortcut shortcut = m_model.settings().shortcut();
    const bool unavailable = m_model.shortcutUnavailable();
    m_shortcut->setVisible(!unavailable);
    m_shortcutMenu->setVisible(unavailable);
    m_shortcut->setText(shortcutTitle(shortcut));
    m_shortcut->setAccessibleName(shortcutTitle(shortcut));
    // The second text separates two causes: global keys are not supported at all under Wayland, or
    // just this combination cannot be had and another may work.
    m_shortcutMenu->setLabel(QStringLiteral("Сменить клавиши"),
                             m_model.globalKeysUnsupported()
                                 ? QStringLiteral("Глобальные клавиши недоступны в Wayland.")
                                 : QStringLiteral("Сочетание недоступно. Выберите другое."));
    m_shortcutChoices->refresh(shortcut);
}

// Reconciles the menu with the sources in three steps: collect, drop the vanished, insert the new.
// With entries a and c and sources b and c, a is deleted, c keeps its action, and b is inserted
// before c.
void PanelFooter::refreshFilterEntries() {
    // Each shown source once, in plain string order.
    std::set<std::string> sources;
    for (const AgentEvent& session : m_model.enabled())
        sources.insert(session.source);
    // The iterator advances by hand because `erase` already returns the next position; stepping
    // again after it would skip an entry.
    for (auto it = m_filterEntries.begin(); it != m_filterEntries.end();) {
        if (sources.count(it->first)) {
            ++it;
            continue;
        }
        // Deleting a QAction also takes it out of its menu and drops its connection.
        delete it->second;
        it = m_filterEntries.erase(it);
    }
    QMenu* menu = m_filter->menu();
    for (const std::string& source : sources) {
        if (m_filterEntries.count(source)) continue;
        // `source` is not in the map here, so this finds the first entry that sorts after it. With
        // alpha and delta present, beta goes before delta. For omega there is none, and a null
        // `before` makes `insertAction` append.
        const auto next = m_filterEntries.upper_bound(source);
        QAction* before = next == m_filterEntries.end() ? nullptr : next->second;
        auto* action = new QAction(menuText(QString::fromStdString(source)), menu);
        action->setObjectName(QStringLiteral("filter.") + QString::fromStdString(source));
        menu->insertAction(before, action);
        // `source` is captured by value because the loop variable refers into a local set that is
        // gone when this function returns. The filter gets this raw string, not the text prepared
        // for the menu.
        connect(action, &QAction::triggered, this, [this, source] { m_model.setFilter(source); });
        m_filterEntries.emplace(source, action);
    }
}

}  // namespace korvane
