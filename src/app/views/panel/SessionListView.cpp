/*
 * Shows the model's session groups as a scrolling stack of headings and rows, under a banner, a
 * search bar and an archive header that come and go with the model's state. A model change passes
 * through changed(), which drops irrelevant fields, to refresh(), which reuses the widgets whose
 * ids are still listed, creates or deletes the others and lays out the stack only if something
 * moved. The scroll position is held as a row id plus an offset, so it follows the row when
 * entries above it change. Layout has to come before the scroll rules, since these read widget
 * positions.
 */
#include "app/views/panel/SessionListView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/views/ViewContext.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Labels.h"
#include "app/views/common/Palette.h"
#include "app/views/panel/EmptySessions.h"
#include "app/views/panel/SessionHeading.h"
#include "app/views/panel/SessionRow.h"
#include "app/views/panel/SessionSearchBar.h"

namespace korvane {
namespace {

constexpr int kStackPadX = 10;
constexpr int kStackPadBottom = 8;
constexpr int kStackSpacing = 5;

QString colourName(const QColor& colour) {
    // The form with alpha (#AARRGGBB) is one that style sheets accept, so translucent colours keep
    // their opacity.
    return colour.name(QColor::HexArgb);
}

// A symbol and a text side by side, in one colour.
QWidget* symbolLabel(Glyph glyph, const QString& text, const QFont& font, const QColor& colour,
                     QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* symbol = new QLabel(glyphText(glyph), box);
    symbol->setFont(glyphFont(font.pixelSize()));
    auto* label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    for (QLabel* l : {symbol, label})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(colour)));
    row->addWidget(symbol);
    row->addWidget(label);
    box->setAccessibleName(text);
    return box;
}

// The small indeterminate indicator: an arc that turns while it is shown.
class BusyMark final : public QWidget {
  public:
    BusyMark(Scheduler& scheduler, QWidget* parent) : QWidget(parent), m_scheduler(scheduler) {
        setFixedSize(18, 18);
    }

  protected:
    void showEvent(QShowEvent*) override {
        // The timer runs only between show and hide. Twelve steps, one each twelfth of a second,
        // make one turn per second.
        m_turn = m_scheduler.every(1.0 / 12, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
    }
    void hideEvent(QHideEvent*) override { m_turn.cancel(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette::quiet(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Step 0 starts at the top (90) and step 3 at the right (0), so the mark turns clockwise;
        // the span of 270 degrees leaves a quarter open.
        painter.drawArc(QRectF(2, 2, 14, 14), (90 - m_step * 30) * 16, -270 * 16);
    }

  private:
    Scheduler& m_scheduler;
    Scheduler::Handle m_turn;
    int m_step = 0;
};

}  // namespace

// The scrolled content: headings and rows stacked at the scroll area's width, laid out at
// once (not on a later layout pass), so the scroll position can be kept by row.
class SessionListView::Stack final : public QWidget {
  public:
    explicit Stack(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sessionStack"));
    }

    // The pointers are borrowed: the widgets are children of the stack, and the list deletes them.
    // After a deletion the new entries must be set before the next relayout(), which follows each
    // pointer.
    void setEntries(std::vector<QWidget*> entries) { m_entries = std::move(entries); }

    // Places the entries from the top and then fits the stack to them. At width 340 the inner
    // width is 320; entries 24 and 60 tall go to y = 0 and y = 29, which leaves y at 94 and gives
    // a total of 94 - 5 + 8 = 97.
    void relayout(int width) {
        int y = 0;
        const int inner = std::max(0, width - 2 * kStackPadX);
        for (QWidget* entry : m_entries) {
            const int height = entry->hasHeightForWidth() ? entry->heightForWidth(inner)
                                                          : entry->sizeHint().height();
            entry->setGeometry(kStackPadX, y, inner, height);
            // A child created after its parent was shown stays hidden until it is shown
            // explicitly.
            entry->show();
            y += height + kStackSpacing;
        }
        // The loop adds a spacing after the last entry too; it is taken off again and replaced by
        // the bottom padding. An empty stack gets no height at all.
        const int total = m_entries.empty() ? 0 : y - kStackSpacing + kStackPadBottom;
        resize(width, total);
    }

  private:
    std::vector<QWidget*> m_entries;
};

// The overlay of an empty list.
class SessionListView::EmptyView final : public QWidget {
  public:
    EmptyView(PanelModel& model, Scheduler& scheduler, QWidget* parent)
        : QWidget(parent), m_model(model) {
        setObjectName(QStringLiteral("sessionEmpty"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 0, 24, 0);
        column->setSpacing(10);
        column->addStretch();
        m_busy = new BusyMark(scheduler, this);
        m_symbol = new QLabel(this);
        m_symbol->setFont(glyphFont(34));
        m_symbol->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(palette::quiet())));
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("sessionEmptyTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setWordWrap(true);
        m_description = new QLabel(this);
        m_description->setObjectName(QStringLiteral("sessionEmptyDescription"));
        m_description->setTextFormat(Qt::PlainText);
        m_description->setWordWrap(true);
        m_description->setFont(textFont(12));
        m_description->setStyleSheet(
            QStringLiteral("color: %1;").arg(colourName(palette::quiet())));
        m_reset = new QPushButton(QStringLiteral("Сбросить поиск и фильтр"), this);
        m_reset->setObjectName(QStringLiteral("sessionsReset"));
        m_reset->setAccessibleName(QStringLiteral("Сбросить поиск и фильтр"));
        m_reset->setFocusPolicy(Qt::NoFocus);
        m_reset->setFont(textFont(12));
        column->addWidget(m_busy, 0, Qt::AlignHCenter);
        column->addWidget(m_symbol, 0, Qt::AlignHCenter);
        // The texts take the whole width, so that a wrapped description gets its height.
        column->addWidget(m_title);
        column->addWidget(m_description);
        column->addWidget(m_reset, 0, Qt::AlignHCenter);
        m_title->setAlignment(Qt::AlignCenter);
        m_description->setAlignment(Qt::AlignCenter);
        column->addStretch();
        // Only the model is changed here. The list hears of it through its observer and updates
        // this overlay from there.
        connect(m_reset, &QPushButton::clicked, this, [this] {
            m_model.setSearchText("");
            m_model.setFilter(std::nullopt);
        });
    }

    // Brings the overlay in line with one description of the empty state. Each part is set or
    // hidden on every call, so nothing from the previous state stays visible.
    void set(const EmptySessions& state) {
        const bool loading = state.kind == EmptySessions::Kind::loading;
        // Hiding the mark also stops its timer, through its hideEvent().
        m_busy->setVisible(loading);
        m_symbol->setVisible(state.symbol.has_value());
        // Without a symbol the label keeps its old text, which does no harm to the display because
        // it was hidden just above.
        if (state.symbol) m_symbol->setText(glyphText(*state.symbol));
        m_title->setText(qs(state.title));
        m_title->setFont(loading ? textFont(12) : textFont(15, QFont::DemiBold));
        m_title->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(colourName(loading ? palette::quiet() : QColor(Qt::white))));
        m_description->setText(qs(state.description));
        m_description->setVisible(!state.description.empty());
        m_reset->setVisible(state.resetButton);
    }

  private:
    PanelModel& m_model;
    QWidget* m_busy;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_reset;
};

SessionListView::SessionListView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("sessionList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("presentationBanner"));
    m_banner->setFixedHeight(32);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->addWidget(
        symbolLabel(Glyph::eyeSlash, QStringLiteral("Демонстрация экрана · Данные сессий скрыты"),
                    textFont(10), palette::violet(), m_banner),
        0, Qt::AlignCenter);
    column->addWidget(m_banner);

    m_searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(15, 0, 15, 5);
    m_search = new SessionSearchBar(model, m_searchBox);
    searchRow->addWidget(m_search);
    column->addWidget(m_searchBox);

    m_archiveHeader = new QWidget(this);
    m_archiveHeader->setObjectName(QStringLiteral("archiveHeader"));
    auto* archiveRow = new QHBoxLayout(m_archiveHeader);
    archiveRow->setContentsMargins(19, 0, 19, 6);
    archiveRow->addWidget(symbolLabel(Glyph::archivebox, QStringLiteral("Архив панели"),
                                      textFont(13, QFont::DemiBold), Qt::white, m_archiveHeader));
    archiveRow->addStretch();
    auto* back = new QPushButton(QStringLiteral("К сессиям"), m_archiveHeader);
    back->setObjectName(QStringLiteral("archiveBack"));
    back->setAccessibleName(QStringLiteral("К сессиям"));
    back->setFlat(true);
    back->setFocusPolicy(Qt::NoFocus);
    back->setFont(textFont(13));
    back->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: "
                                       "transparent; padding: 0; }")
                            .arg(colourName(palette::violet())));
    // The header is hidden by the refresh that follows the model's change, not by this handler.
    connect(back, &QPushButton::clicked, this, [this] { m_model.setShowArchive(false); });
    archiveRow->addWidget(back);
    column->addWidget(m_archiveHeader);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sessionScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The keys belong to the search field and the controller, never to the scroll area.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The stack sets its own size in relayout(). With automatic resizing on, the scroll area would
    // size it as well and the two would compete.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack = new Stack(m_scroll);
    m_scroll->setWidget(m_stack);
    m_stack->setAutoFillBackground(false);
    // Two objects are watched for different reasons: the viewport's width decides the layout of
    // the rows, while the scroll area's geometry decides where the overlay goes.
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->installEventFilter(this);
    column->addWidget(m_scroll, 1);
    // Each scroll by the user renews the remembered top row. Moves made by relayout() are ignored,
    // since they would overwrite the very position it is about to restore.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_restoring) rememberTop();
    });

    // Not added to the column: it lies over the scroll area, so its geometry is set by hand in
    // eventFilter() and relayout().
    m_empty = new EmptyView(model, context.scheduler, this);

    // Taken before the first refresh, so that the state found at construction does not count as a
    // change and cause scrolling.
    m_highlighted = model.highlighted();
    m_searchText = model.searchText();
    m_filter = model.filter();
    m_showArchive = model.showArchive();
    m_observer = m_model.addObserver([this](const PanelModel::Changes& c) { changed(c); });
    // The empty set stands for a full first build.
    refresh({});
}

SessionListView::~SessionListView() {
    // The model outlives the list and its callback captures this list, so it has to be
    // unregistered here.
    m_model.removeObserver(m_observer);
}

void SessionListView::changed(const PanelModel::Changes& changes) {
    // What the list, its rows and its overlay read; a change of anything else (the footer,
    // the usage figures, the island) leaves them as they are.
    static const PanelModel::Changes kShown = {
        PanelField::presentationMode, PanelField::showArchive,     PanelField::filter,
        PanelField::highlighted,      PanelField::loadingSessions, PanelField::focusSearch,
        PanelField::recentExpanded,   PanelField::searchText,      PanelField::displayTime,
        PanelField::requests,         PanelField::sessions,        PanelField::archiveDates,
        PanelField::unread,           PanelField::disabled,        PanelField::sourceIssues,
    };
    // An empty set also ends here, as none of its fields is shown. The full refresh with an empty
    // set is therefore left to the constructor.
    if (std::none_of(changes.begin(), changes.end(),
                     [](PanelField f) { return kShown.contains(f); }))
        return;
    refresh(changes);
}

// Rebuilds the list from the model while keeping existing widgets. Entries still listed are moved
// from the old maps into the kept ones, so whatever remains in the old maps has left the list.
// With rows a, b before and b, c now, b is reused, c is created and a is deleted.
void SessionListView::refresh(const PanelModel::Changes& changes) {
    const bool presentation = m_model.settings().presentationMode();
    m_banner->setVisible(presentation);
    m_searchBox->setVisible(!presentation);
    m_archiveHeader->setVisible(m_model.showArchive());

    // One groups value feeds the count, the rows, the overlay and the scroll rules.
    const SessionGroups groups = m_model.groups();
    const std::vector<SessionGroups::Row> rows = groups.rows();
    m_search->refresh(static_cast<int>(groups.matches().size()));

    std::map<std::string, SessionRow*> keptRows;
    std::map<SessionGroups::Group, SessionHeading*> keptHeadings;
    std::vector<QWidget*> entries;
    std::vector<std::string> order;
    bool moved = false;  // a row is new or shows something else: the stack is laid out anew
    for (const SessionGroups::Row& r : rows) {
        order.push_back(rowId(r));
        if (const auto* h = std::get_if<SessionGroups::Heading>(&r)) {
            SessionHeading* heading = nullptr;
            if (auto it = m_headings.find(h->group); it != m_headings.end()) {
                heading = it->second;
                // Drops only the map's pointer, not the widget, so that the cleanup after the loop
                // does not delete a heading in use.
                m_headings.erase(it);
            } else {
                heading = new SessionHeading(h->group, m_stack);
                // Reads the open state at the time of the click. The heading lives through many
                // refreshes, so a state captured here would soon be out of date.
                heading->onToggle = [this] {
                    m_model.setRecentExpanded(!m_model.groups().recentOpen());
                };
            }
            // Only the recent group can fold; the other headings stay plain whatever canCollapse()
            // says.
            const bool collapsible =
                groups.canCollapse() && h->group == SessionGroups::Group::recent;
            heading->set(h->count, collapsible, groups.recentOpen());
            keptHeadings[h->group] = heading;
            entries.push_back(heading);
        } else {
            const auto& session = std::get<AgentEvent>(r);
            const std::string key = session.id();
            SessionRow* row = nullptr;
            if (auto it = m_rows.find(key); it != m_rows.end()) {
                row = it->second;
                m_rows.erase(it);
                // True when the row's shown content changed. Its height may then differ, which
                // shifts the rows below it.
                if (row->setSession(session)) moved = true;
            } else {
                row = new SessionRow(session, m_model, m_context, m_stack);
                moved = true;
            }
            keptRows[key] = row;
            entries.push_back(row);
        }
    }
    // Covers what the loop could not see: a changed sequence, and entries that are gone.
    if (order != m_order || !m_rows.empty() || !m_headings.empty()) moved = true;
    // The stack still holds pointers to these widgets until setEntries() below, so no layout may
    // run in between.
    for (auto& [key, row] : m_rows)
        delete row;
    for (auto& [group, heading] : m_headings)
        delete heading;
    // The members must hold the new widgets before relayout(), because restoring the scroll
    // position looks the top row up in them.
    m_rows = std::move(keptRows);
    m_headings = std::move(keptHeadings);
    m_order = std::move(order);
    m_stack->setEntries(std::move(entries));
    // Skipped when nothing moved, which leaves the geometry and the scroll position untouched.
    if (moved) relayout();

    const bool empty = groups.matches().empty();
    m_empty->setVisible(empty);
    if (empty) m_empty->set(emptySessions(m_model));

    // Scroll rules, on real changes only.
    const bool returnToTop = m_model.searchText() != m_searchText || m_model.filter() != m_filter ||
                             m_model.showArchive() != m_showArchive;
    // Stored before any scrolling, so that the next refresh compares against what this one saw.
    m_searchText = m_model.searchText();
    m_filter = m_model.filter();
    m_showArchive = m_model.showArchive();
    // Runs before the highlight rule, so when both apply the highlighted row has the last word on
    // the position.
    if (returnToTop) scrollToTop();
    if (m_model.highlighted() != m_highlighted) {
        m_highlighted = m_model.highlighted();
        if (m_highlighted) {
            // For the first match the list goes right to the top, which also brings the heading
            // above it into view; reveal() would stop at the row's own edge.
            if (!groups.matches().empty() && groups.matches().front().id() == *m_highlighted)
                scrollToTop();
            else
                reveal(*m_highlighted);
        }
    }
    if (changes.empty() || changes.contains(PanelField::focusSearch)) takeFocusRequest();
}

// Takes the model's request once. While the list is hidden the flag stays set, and showEvent()
// tries again; clearing it after use keeps a later show from moving the focus a second time.
void SessionListView::takeFocusRequest() {
    if (!m_model.focusSearch() || !isVisible()) return;
    m_search->focusField();
    m_model.setFocusSearch(false);
}

void SessionListView::showEvent(QShowEvent* event) {
    // A request made while the list was hidden is still waiting in the model, so it is taken up
    // here.
    QWidget::showEvent(event);
    takeFocusRequest();
}

// Only reacts to events and then hands them to the base class, so the scroll area still processes
// its own resizing and moving.
bool SessionListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == m_scroll->viewport()) relayout();
        if (watched == m_scroll) m_empty->setGeometry(m_scroll->geometry());
    }
    if (event->type() == QEvent::Move && watched == m_scroll)
        m_empty->setGeometry(m_scroll->geometry());
    return QWidget::eventFilter(watched, event);
}

// Lays out the stack and puts the remembered row back at the same place. Resizing the stack can
// change the scroll bar's range and value; the flag keeps these steps from being recorded as a new
// position.
void SessionListView::relayout() {
    m_restoring = true;
    m_stack->relayout(m_scroll->viewport()->width());
    restoreTop();
    m_restoring = false;
    m_empty->setGeometry(m_scroll->geometry());
    // Keeps the overlay above its siblings, since it shares its area with the scroll area.
    m_empty->raise();
}

// Resolves an id to its widget, trying session keys first and then group titles. Returns null for
// an id that is not listed now, which callers have to check.
QWidget* SessionListView::entry(const std::string& id) const {
    if (auto row = m_rows.find(id); row != m_rows.end()) return row->second;
    if (auto group = sessionGroup(id)) return heading(*group);
    return nullptr;
}

// Stores the position relative to a row. With the top row at y = 94 and the bar at 100 the offset
// is 6; if the rows above grow by 30, restoreTop() sets 124 + 6 = 130 and the view appears
// unmoved.
void SessionListView::rememberTop() {
    m_topSession = topRow();
    m_topOffset = 0;
    if (QWidget* top = m_topSession ? entry(*m_topSession) : nullptr)
        m_topOffset = m_scroll->verticalScrollBar()->value() - top->y();
}

// If the remembered row is gone, the bar stays where the new range left it. The scroll bar itself
// limits a value beyond its range.
void SessionListView::restoreTop() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    QWidget* top = m_topSession ? entry(*m_topSession) : nullptr;
    if (top) bar->setValue(top->y() + m_topOffset);
}

void SessionListView::scrollToTop() {
    m_scroll->verticalScrollBar()->setValue(0);
    // Needed even though valueChanged does the same: a bar already at 0 emits no signal, and the
    // remembered row may be another one after a change of content.
    rememberTop();
}

// Scrolls by the least amount that shows the entry, and not at all if it is already in view. With
// a view of 300 at value 100, an entry from 380 to 440 ends below 400, so the bar moves to 440 -
// 300 = 140.
void SessionListView::reveal(const std::string& id) {
    QWidget* target = entry(id);
    if (!target) return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int view = m_scroll->viewport()->height();
    const int top = target->y();
    const int bottom = target->y() + target->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + view)
        bar->setValue(bottom - view);
    rememberTop();
}

std::vector<std::string> SessionListView::rowIds() const {
    return m_order;
}

SessionRow* SessionListView::row(const std::string& key) const {
    auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : it->second;
}

SessionHeading* SessionListView::heading(SessionGroups::Group group) const {
    auto it = m_headings.find(group);
    return it == m_headings.end() ? nullptr : it->second;
}

// Finds the first entry that ends below the top edge, counting the gap under it as part of it. A
// heading 24 tall at y = 0 is the top entry up to value 28; from 29 on the next one is. Returns
// nothing when the list is empty or no entry reaches past the edge.
std::optional<std::string> SessionListView::topRow() const {
    const int value = m_scroll->verticalScrollBar()->value();
    for (const std::string& id : m_order) {
        QWidget* w = entry(id);
        if (w && w->y() + w->height() + kStackSpacing > value) return id;
    }
    return std::nullopt;
}

bool SessionListView::editing() const {
    return m_search->editing();
}

}  // namespace korvane
