/*
 * Shows one session as a clickable card with icon, title, metadata, time or action, and an
 * optional detail line. Data comes in through setSession() and hover events, and both lead to
 * refresh(), which gathers the values to display, compares them with the last ones and touches the
 * widgets only if they differ. One function computes the geometry for measuring as well as
 * placing, so the two agree. Clicks and menu actions go to the model, the clipboard or the
 * workspace; the row does not alter its own session.
 */
#include "app/views/panel/SessionRow.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/model/PanelModel.h"
#include "app/model/SessionGroups.h"
#include "app/views/ViewContext.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Formats.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/panel/SessionRowText.h"
#include "app/views/panel/WrappedLabel.h"

namespace korvane {
namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 9;
constexpr int kIcon = 34;
constexpr int kMoreWidth = 17;
constexpr int kMoreHeight = 26;

// The main button: the whole content area takes the click; its children draw.
class OpenButton final : public QAbstractButton {
  public:
    explicit OpenButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("sessionOpen"));
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    // Left empty so that only the child widgets are seen and no button frame is drawn.
    void paintEvent(QPaintEvent*) override {}
};

class MoreButton final : public QAbstractButton {
  public:
    explicit MoreButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("sessionActions"));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(kMoreWidth, kMoreHeight);
        setAccessibleName(QStringLiteral("Действия с сессией"));
        setToolTip(QStringLiteral("Действия с сессией"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(glyphFont(12));
        // The button lights up only under the pointer itself, not when the rest of the row is
        // hovered.
        painter.setPen(underMouse() ? QColor(Qt::white) : palette::quiet());
        painter.drawText(rect(), Qt::AlignCenter, glyphText(Glyph::ellipsis));
    }
};

// The mint dot over the icon's top-trailing corner, ringed in the surface colour.
class UnreadDot final : public QWidget {
  public:
    explicit UnreadDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sessionUnread"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(10, 10);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(palette::mint());
        painter.setPen(QPen(palette::surface(), 1.5));
        // The circle is inset by 1 in its 10-point square, because the pen of 1.5 reaches 0.75
        // beyond the edge and would be clipped otherwise.
        painter.drawEllipse(QRectF(1, 1, 8, 8));
    }
};

// A small status symbol beside the title, drawn only for the phases that call for one. It lets
// mouse events through, so a click on it reaches the button beneath.
class PhaseMark final : public QWidget {
  public:
    explicit PhaseMark(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // An empty glyph hides the mark. The row must leave out its width in that case too, which
    // geometryFor() decides from the phase.
    void set(std::optional<Glyph> glyph, QColor colour) {
        m_glyph = glyph;
        m_colour = colour;
        setVisible(glyph.has_value());
        update();
    }
    std::optional<Glyph> glyph() const { return m_glyph; }
    static int side() { return 14; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_glyph) return;
        QPainter painter(this);
        painter.setFont(glyphFont(11));
        painter.setPen(m_colour);
        painter.drawText(rect(), Qt::AlignCenter, glyphText(*m_glyph));
    }

  private:
    std::optional<Glyph> m_glyph;
    QColor m_colour;
};

// Clears the clipboard, puts one plain-text string on it and confirms in the footer.
void copyToClipboard(PanelModel& model, const std::string& text, const char* note) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(text));
    model.setNote(std::string(note));
}

// Skips the call when the font is equal, so a refresh that keeps the same weight causes no font
// change event.
void setFontIfChanged(QWidget* widget, const QFont& font) {
    if (widget->font() != font) widget->setFont(font);
}

}  // namespace

// The result of one layout pass. Measuring uses the height alone, while place() applies the
// rectangles.
struct SessionRow::Geometry {
    int height = 0;
    QRect open, more, unread;                        // in the row
    QRect phase, title, metadata, trailing, detail;  // in the main button
};

SessionRow::SessionRow(AgentEvent session, PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("sessionRow"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    // The icon, the mark and the texts are children of this button, so their rectangles start at
    // its corner. The dot and the menu button belong to the row and use the row's coordinates.
    m_open = new OpenButton(this);
    m_icon = new AgentIcon(m_session.source, kIcon, context.artwork, m_open);
    m_phaseMark = new PhaseMark(m_open);
    m_title = new WrappedLabel(textFont(13, QFont::DemiBold), Qt::white, 2, Qt::ElideRight, m_open);
    m_title->setObjectName(QStringLiteral("sessionTitle"));
    m_metadata = new WrappedLabel(textFont(11), palette::quiet(), 1, Qt::ElideMiddle, m_open);
    m_metadata->setObjectName(QStringLiteral("sessionMetadata"));
    m_trailing = new WrappedLabel(textFont(10), palette::quiet(), 1, Qt::ElideNone, m_open);
    m_trailing->setObjectName(QStringLiteral("sessionTrailing"));
    m_detail = new WrappedLabel(textFont(11), palette::withOpacity(Qt::white, 0.8), 1,
                                Qt::ElideRight, m_open);
    m_detail->setObjectName(QStringLiteral("sessionDetail"));
    m_unread = new UnreadDot(this);
    m_more = new MoreButton(this);

    connect(m_open, &QAbstractButton::clicked, this, [this] { m_model.activate(m_session); });
    // The menu opens at the button's lower left corner, in screen coordinates.
    connect(m_more, &QAbstractButton::clicked, this,
            [this] { showMenu(m_more->mapToGlobal(QPoint(0, m_more->height()))); });
    // Comes last because it fills and places all the widgets made above. Nothing has been shown
    // yet, so the comparison in refresh() cannot end it early.
    refresh();
}

// Replaces the session and tells the list whether anything shown has changed, so that it knows to
// lay out again.
bool SessionRow::setSession(AgentEvent session) {
    // Compared before the move below overwrites the old source.
    if (session.source != m_session.source) m_icon->setSource(session.source);
    m_session = std::move(session);
    return refresh();
}

bool SessionRow::highlighted() const {
    return m_model.highlighted() == m_session.id();
}

// True when a queued request is owned by this session. It is looked up afresh in the model each
// time, so it needs no updating when the queue changes.
bool SessionRow::pending() const {
    const std::string key = m_session.id();
    const auto& prompts = m_model.requests().prompts();
    return std::any_of(prompts.begin(), prompts.end(),
                       [&](const Prompt& p) { return p.owner == key; });
}

std::optional<std::string> SessionRow::actionLabel() const {
    // A waiting request takes precedence over the ordinary label for opening the session.
    if (pending()) return "Проверить запрос";
    return openLabel(m_session);
}

// Returns false when the row would look the same, and true after the widgets were updated and
// placed again. All that the drawing depends on has to be part of the compared value; a new input
// left out of it would not appear until something else changed.
bool SessionRow::refresh() {
    const Presentation presentation =
        m_model.settings().presentationMode() ? Presentation::on : Presentation::off;
    const bool isPending = pending();
    const std::optional<std::string> action = actionLabel();
    const size_t children = m_model.children(m_session).size();
    // Most refreshes of a long list change nothing in most rows: those keep their widgets as
    // they are.
    Shown shown{m_session, presentation == Presentation::on,
                isPending, highlighted(),
                m_hover,   m_model.settings().unread().contains(m_session.id()),
                children,  formats::relativeTime(m_session.date, m_context.clock.now())};
    // The formatted time is among the compared values, so a row changes with the clock only when
    // its time text does.
    if (m_shown && *m_shown == shown) return false;
    m_shown = std::move(shown);

    m_title->setText(qs(rowTitle(m_session, presentation)));
    m_metadata->setText(qs(rowMetadata(m_session, children, presentation)));
    // The trailing slot holds either the action or the time. A pending request shows its action
    // without hover or highlight, and in orange; otherwise the action appears only while the row
    // is hovered or highlighted.
    if (action && (m_hover || highlighted() || isPending)) {
        setFontIfChanged(m_trailing, textFont(10, QFont::Medium));
        m_trailing->setColour(isPending ? palette::systemOrange() : palette::violet());
        m_trailing->setText(qs(*action));
    } else {
        setFontIfChanged(m_trailing, textFont(10));
        m_trailing->setColour(palette::quiet());
        m_trailing->setText(m_shown->time);
    }
    // The detail describes work in progress, so it is shown only for a running or waiting session,
    // and not in presentation mode.
    const bool active = m_session.phase == Phase::running || m_session.phase == Phase::waiting;
    m_detail->setText(qs(m_session.detail));
    m_detail->setVisible(presentation == Presentation::off && !m_session.detail.empty() && active);
    // PhaseMark is local to this source file, so the member is cast back to its real type to reach
    // set().
    auto* mark = static_cast<PhaseMark*>(m_phaseMark);
    if (m_session.phase == Phase::failed)
        mark->set(Glyph::exclamationmarkTriangleFill, palette::systemRed());
    else if (m_session.phase == Phase::interrupted)
        mark->set(Glyph::stopCircle, palette::quiet());
    else
        mark->set(std::nullopt, {});
    m_unread->setVisible(m_shown->unread);

    const QString label = qs(rowAccessibleLabel(m_session, presentation, isPending));
    m_open->setAccessibleName(label);
    m_open->setAccessibleDescription(qs(action.value_or("")));
    m_open->setToolTip(plainToolTip(qs(rowTooltip(m_session, presentation, action))));
    // Has to follow the texts, fonts and visibility set above, because the geometry is measured
    // from them.
    place();
    // The background depends on hover and highlight, which can change without any child moving.
    update();
    return true;
}

// Computes the layout for a width without moving anything. At width 320 the button gets 320 - 20 -
// 6 - 17 = 277, the text starts at 45 and has 232 left. Widths are held at zero or more, so a very
// narrow row does not produce negative rectangles.
SessionRow::Geometry SessionRow::geometryFor(int width) const {
    Geometry g;
    const int openWidth = std::max(0, width - 2 * kPadX - 6 - kMoreWidth);
    const int textX = kIcon + 11;
    const int textWidth = std::max(0, openWidth - textX);
    int y = 0;

    // Must name the same phases for which refresh() sets a mark, or the title would leave a gap or
    // run under the symbol. With a mark the title loses 14 + 5 = 19.
    const bool marked = m_session.phase == Phase::failed || m_session.phase == Phase::interrupted;
    const int markWidth = marked ? PhaseMark::side() + 5 : 0;
    const int titleHeight = m_title->heightForWidth(std::max(1, textWidth - markWidth));
    // The mark is centred on the title's first line, so it stays beside that line when the title
    // wraps to two.
    const int firstLine = QFontMetrics(m_title->font()).height();
    g.phase =
        QRect(textX, y + (firstLine - PhaseMark::side()) / 2, PhaseMark::side(), PhaseMark::side());
    g.title = QRect(textX + markWidth, y, std::max(0, textWidth - markWidth), titleHeight);
    y += titleHeight + 5;

    // The trailing text keeps its full width and the metadata gives way. With 232 for the text and
    // a trailing width of 60, the metadata gets 232 - 60 - 6 = 166 and the trailing text starts at
    // 45 + 172 = 217.
    const int trailingWidth = m_trailing->sizeHint().width();
    const int lineHeight =
        std::max(m_metadata->sizeHint().height(), m_trailing->sizeHint().height());
    g.metadata = QRect(textX, y, std::max(0, textWidth - trailingWidth - 6), lineHeight);
    g.trailing = QRect(textX + textWidth - trailingWidth, y, trailingWidth, lineHeight);
    y += lineHeight;

    // Asks whether the detail would be visible inside this row. isVisible() would be false while
    // the row or the window is still hidden, and the height would then lack a line. The cast is
    // needed only because the Qt function takes a non-const pointer.
    if (m_detail->isVisibleTo(const_cast<SessionRow*>(this))) {
        y += 5;
        const int detailHeight = m_detail->sizeHint().height();
        g.detail = QRect(textX, y, textWidth, detailHeight);
        y += detailHeight;
    }
    // The content is at least as tall as the icon, so a row is never lower than 34 + 18 = 52.
    const int content = std::max(kIcon, y);
    g.height = content + 2 * kPadY;
    g.open = QRect(kPadX, kPadY, openWidth, content);
    g.more =
        QRect(width - kPadX - kMoreWidth, (g.height - kMoreHeight) / 2, kMoreWidth, kMoreHeight);
    // The dot's 8-point circle: top-trailing corner on the icon's, 1 right and 1 up.
    g.unread = QRect(kPadX + kIcon - 8 + 1 - 1, kPadY - 1 - 1, 10, 10);
    return g;
}

int SessionRow::heightForWidth(int width) const {
    return geometryFor(width).height;
}

QSize SessionRow::sizeHint() const {
    // The height depends on the width, so the hint is measured at the current width, with 300 as
    // the least.
    const int width = std::max(this->width(), 300);
    return {width, heightForWidth(width)};
}

// Applies the geometry for the row's current width. It is called after a change of content and
// after a resize, the two things that can alter it.
void SessionRow::place() {
    const Geometry g = geometryFor(width());
    m_open->setGeometry(g.open);
    m_icon->move(0, 0);
    m_phaseMark->setGeometry(g.phase);
    m_title->setGeometry(g.title);
    m_metadata->setGeometry(g.metadata);
    m_trailing->setGeometry(g.trailing);
    m_detail->setGeometry(g.detail);
    m_more->setGeometry(g.more);
    m_unread->setGeometry(g.unread);
    // The dot overlaps the button that carries the icon, so it has to lie above it.
    m_unread->raise();
}

void SessionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SessionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool isHighlighted = highlighted();
    QColor fill = isHighlighted ? palette::withOpacity(palette::violet(), 0.13)
                                : palette::withOpacity(Qt::white, m_hover ? 0.075 : 0.033);
    // Half a pixel of inset keeps the outline, 1 wide and centred on its path, inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(isHighlighted ? QPen(palette::withOpacity(palette::violet(), 0.7), 1)
                                 : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, 13, 13);
}

void SessionRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    // Hover decides between action and time in the trailing slot, so the texts are refreshed as
    // well as the background.
    refresh();
    QWidget::enterEvent(event);
}

void SessionRow::leaveEvent(QEvent* event) {
    m_hover = false;
    refresh();
    QWidget::leaveEvent(event);
}

void SessionRow::contextMenuEvent(QContextMenuEvent* event) {
    showMenu(event->globalPos());
    event->accept();
}

// popup() returns at once, while the menu is still open, so a local unique_ptr cannot own it.
// Ownership goes to the parent row, and the attribute deletes the menu on closing instead of
// keeping it until the row goes.
void SessionRow::showMenu(const QPoint& global) {
    // Owned by the row: a row that leaves the list takes its open menu with it.
    QMenu* menu = makeActions(this).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

// Builds the menu for the session as it is now; which entries appear and what they say is fixed at
// this point. The caller owns the result, which is also a child of the given parent.
std::unique_ptr<QMenu> SessionRow::makeActions(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("sessionMenu"));
    const Presentation presentation =
        m_model.settings().presentationMode() ? Presentation::on : Presentation::off;
    // The actions take copies, because setSession() may replace the row's session while the menu
    // is open. They then still act on the session the menu was opened for.
    const AgentEvent session = m_session;
    PanelModel& model = m_model;
    // The menu is the context of each connection, also for entries of the submenu, so the actions
    // are disconnected when it is destroyed.
    auto add = [&](QMenu* into, const char* name, const QString& text, auto action) {
        QAction* item = into->addAction(text);
        item->setObjectName(QString::fromLatin1(name));
        QObject::connect(item, &QAction::triggered, menu.get(), action);
        return item;
    };

    const std::vector<AgentEvent> children = m_model.children(session);
    if (!children.empty()) {
        QMenu* sub = menu->addMenu(QStringLiteral("Подзадачи"));
        sub->setObjectName(QStringLiteral("sessionChildren"));
        for (const AgentEvent& child : children) {
            QAction* item =
                add(sub, "sessionChild", menuText(qs(childItemText(child, presentation))),
                    [&model, child] { model.select(child); });
            // Carries the child's id, which identifies the entry independently of its text.
            item->setData(qs(child.id()));
        }
    }
    // Offered only while a request of this session is queued.
    if (pending())
        add(menu.get(), "sessionReview", QStringLiteral("Проверить запрос"),
            [&model, session] { model.activate(session); });
    if (std::optional<std::string> open = openLabel(session))
        add(menu.get(), "sessionOpenAction", menuText(qs(*open)),
            [&model, session] { model.select(session); });
    if (offersFolder(session)) {
        // The pointer is captured by itself, so the action does not depend on the row. Without a
        // workspace it does nothing.
        Workspace* workspace = m_context.workspace;
        add(menu.get(), "sessionReveal", QStringLiteral("Показать папку"), [workspace, session] {
            if (workspace) workspace->reveal(session.project);
        });
    }
    // The command is copied into the action as a finished string, so a later change of the session
    // does not alter what is put on the clipboard.
    if (std::optional<std::string> command = resumeCommand(session))
        add(menu.get(), "sessionCopyResume", QStringLiteral("Скопировать команду продолжения"),
            [&model, command = *command] {
                copyToClipboard(model, command, "Команда скопирована. Запустите в папке проекта.");
            });
    add(menu.get(), "sessionCopyId", QStringLiteral("Скопировать ID сессии"),
        [&model, id = session.session] { copyToClipboard(model, id, "ID сессии скопирован"); });
    const std::string key = session.id();
    // Fixes the direction when the menu is built, so a click does what the label says even if the
    // mark has changed since.
    const bool unread = m_model.settings().unread().contains(key);
    add(menu.get(), "sessionToggleUnread",
        unread ? QStringLiteral("Отметить прочитанным") : QStringLiteral("Отметить непрочитанным"),
        [&model, key, unread] {
            // Read again at the click, so marks that other sessions gained or lost while the menu
            // was open are kept. Adding a mark already there or removing a missing one has no
            // effect on the set.
            std::set<std::string> marks = model.settings().unread();
            if (unread)
                marks.erase(key);
            else
                marks.insert(key);
            model.setUnread(std::move(marks));
        });
    menu->addSeparator();
    // One model call serves both labels; the text depends on whether the archive is being shown.
    add(menu.get(), "sessionArchive",
        m_model.showArchive() ? QStringLiteral("Вернуть из архива")
                              : QStringLiteral("Скрыть в архиве панели"),
        [&model, session] { model.archive(session); });
    return menu;
}

}  // namespace korvane
