/*
 * Shows one request and turns clicks or typed text into calls on the model's request queue, never
 * changing the request itself. The constructor builds the queue row, the header and an empty slot;
 * `refresh` then fills the slot with either the contents or a notice that they are hidden,
 * depending on what the queue lets be seen. Whether the answers respond depends on two things
 * combined in `updateAnswerArea`: the arming delay started by `arm`, and whether an answer is
 * already being sent. Showing and hiding the card joins and leaves a shared seconds ticker that
 * drives the countdown.
 */
#include "app/views/panel/RequestCard.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/common/BusySpinner.h"
#include "app/views/common/ElidedLabel.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/common/ToolButton.h"
#include "app/views/panel/AnswerField.h"
#include "app/views/panel/Capsule.h"
#include "app/views/panel/CardButton.h"
#include "app/views/panel/TextBlock.h"

namespace korvane {

namespace {

constexpr double kArming = 0.45;
constexpr int kCaption = 11;
const char* const kHandBackTip = "Вернуть решение агенту без разрешения и отказа";

// Spares the label a repaint and a layout pass when a tick or a refresh brings the text it already
// has.
void setTextIfChanged(QLabel* l, const QString& text) {
    if (l->text() != text) l->setText(text);
}

// A line of the palette's edge colour.
QWidget* separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints no background of its own. Auto-fill paints one with the palette's
    // Window role, which is why the colour is set under that role.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, palette::edge());
    line->setPalette(p);
    return line;
}

// The rounded box behind the card's contents.
class CardBox final : public QWidget {
  public:
    explicit CardBox(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the one-pixel outline sharp and inside the widget. For a box
        // 300 wide the frame runs from 0.5 to 299.5, so the pen, centred on it, covers the pixels
        // 0 to 1 and 299 to 300 instead of being clipped at the edge.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, 16, 16);
        QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
        gradient.setColorAt(0, palette::withOpacity(palette::systemOrange(), 0.085));
        gradient.setColorAt(1, palette::withOpacity(Qt::white, 0.035));
        painter.fillPath(shape, gradient);
        // Drawn after the fill so that the outline lies over it. The painter's default brush is
        // empty, so `drawPath` adds only the line.
        painter.setPen(QPen(palette::withOpacity(palette::systemOrange(), 0.19), 1));
        painter.drawPath(shape);
    }
};

// The look of a button that is only violet text. No fill or inset is set here, so those stay at
// the defaults of `ButtonLook`.
ButtonLook plainLook(int size, QFont::Weight weight = QFont::Medium) {
    ButtonLook look;
    look.font = textFont(size, weight);
    look.text = palette::violet();
    return look;
}

}  // namespace

RequestCard::RequestCard(Prompt prompt, PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_prompt(std::move(prompt)), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("requestCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 0, 13, 10);
    column->setSpacing(10);
    column->addWidget(buildQueueRow());

    auto* box = new CardBox(this);
    box->setObjectName(QStringLiteral("requestBox"));
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(14, 14, 14, 14);
    inside->setSpacing(10);
    inside->addWidget(buildHeader());
    inside->addWidget(separator(box));
    // A permanent holder for the exchangeable body. `refresh` deletes and rebuilds what is inside
    // it, while the box, the header and the place in the column stay as they are.
    m_bodySlot = new QWidget(box);
    auto* slot = new QVBoxLayout(m_bodySlot);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    inside->addWidget(m_bodySlot, 1);
    column->addWidget(box, 1);
    // Must come last, since it writes through the pointers set by the builders above. `m_visible`
    // is still empty here and an empty optional differs from both true and false, so this first
    // call builds a body in either case.
    refresh();
}

RequestCard::~RequestCard() {
    // A card deleted while on screen still belongs to the ticker, and `hideEvent` cannot help:
    // during the base class destructor this class's override is no longer reached. Without this
    // the ticker would keep a callback into a destroyed card.
    if (m_ticking) m_context.seconds.leave(*m_ticking);
}

// Creates both forms of the row, the plain position for a single request and the arrows with a
// menu for several. `updateQueueRow` chooses between them and fills in the texts, so nothing here
// depends on the length of the queue.
QWidget* RequestCard::buildQueueRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("requestQueueRow"));
    row->setFixedHeight(26);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(8);
    const QColor orange = palette::systemOrange();
    const QFont kindFont = textFont(13, QFont::DemiBold);
    auto* kind = new QWidget(row);
    kind->setObjectName(QStringLiteral("requestKind"));
    auto* kindLine = new QHBoxLayout(kind);
    kindLine->setContentsMargins(0, 0, 0, 0);
    kindLine->setSpacing(5);
    const bool approval = m_prompt.isApproval;
    kindLine->addWidget(
        glyphLabel(approval ? Glyph::handRaised : Glyph::textBubble, 13, orange, kind));
    const QString kindText = approval ? QStringLiteral("Подтверждение") : QStringLiteral("Вопрос");
    kindLine->addWidget(textLabel(kindText, kindFont, orange, kind));
    kind->setAccessibleName(kindText);
    line->addWidget(kind);
    line->addStretch(1);

    m_position = textLabel(QString(), textFont(kCaption), palette::quiet(), row);
    m_position->setObjectName(QStringLiteral("requestPosition"));
    line->addWidget(m_position);
    // The arrows only ask the queue to move. This card's request is const, so another current
    // request is shown by a new card from `PromptCard` and not by changing this one.
    m_previous = new ToolButton(
        Glyph::chevronLeft, QStringLiteral("Предыдущий запрос"), ToolActive::off,
        [this] { m_model.requests().next(-1); }, row);
    m_previous->setObjectName(QStringLiteral("previousRequest"));
    line->addWidget(m_previous);
    m_menuButton = new QToolButton(row);
    m_menuButton->setObjectName(QStringLiteral("requestMenu"));
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_menuButton->setToolTip(QStringLiteral("Выбрать запрос"));
    m_menuButton->setFont(textFont(12, QFont::Medium));
    // Removes the arrow that the style draws on a tool button with a menu, leaving just the
    // position text.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(QStringLiteral("requestMenuEntries"));
    m_menuButton->setMenu(m_menu);
    line->addWidget(m_menuButton);
    m_next = new ToolButton(
        Glyph::chevronRight, QStringLiteral("Следующий запрос"), ToolActive::off,
        [this] { m_model.requests().next(1); }, row);
    m_next->setObjectName(QStringLiteral("nextRequest"));
    line->addWidget(m_next);
    return row;
}

QWidget* RequestCard::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("requestHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new AgentIcon(m_prompt.source, 34, m_context.artwork, header);
    icon->setObjectName(QStringLiteral("requestIcon"));
    row->addWidget(icon);

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    auto* source = textLabel(qs(m_prompt.source), textFont(14, QFont::DemiBold), Qt::white, header);
    source->setObjectName(QStringLiteral("requestSource"));
    // With the Ignored policy the name's own width is left out of the layout, so a long agent name
    // cannot widen the card or push the time capsule out; it gets whatever width the row has to
    // spare.
    source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(source);
    m_folder = new ElidedLabel(Qt::ElideMiddle, header);
    m_folder->setObjectName(QStringLiteral("requestFolder"));
    m_folder->setFont(textFont(12));
    m_folder->setColour(palette::quiet());
    names->addWidget(m_folder);
    row->addLayout(names, 1);
    row->addSpacing(4);

    const QColor orange = palette::systemOrange();
    auto* capsule =
        new Capsule(palette::withOpacity(orange, 0.10), QMargins(8, 5, 8, 5), 5, header);
    capsule->setObjectName(QStringLiteral("requestTime"));
    capsule->setAccessibleName(QStringLiteral("Осталось времени"));
    capsule->addToFace(glyphLabel(Glyph::clock, 12, orange, capsule));
    m_countdown = textLabel(QString(), textFont(12, QFont::Medium), orange, capsule);
    m_countdown->setObjectName(QStringLiteral("requestCountdown"));
    // A fixed size: the ticking text never asks the card for a new layout.
    m_countdown->setFixedSize(37, QFontMetrics(m_countdown->font()).height());
    m_countdown->setAlignment(Qt::AlignCenter);
    capsule->addToFace(m_countdown);
    row->addWidget(capsule);
    // The label exists from here on, so it can be given its first text at once. Otherwise it would
    // stay blank until the card is shown.
    updateCountdown();
    return header;
}

// The body for a request that may not be seen. From the prompt it uses only the id, so no command,
// question, choice or path gets into these widgets.
QWidget* RequestCard::buildHiddenBody() {
    auto* body = new QWidget(m_bodySlot);
    body->setObjectName(QStringLiteral("requestHidden"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // This stretch and the equal one after the reveal button share the spare height, which centres
    // the notice and leaves the hand-back button at the bottom.
    column->addStretch(1);
    auto* eye = glyphLabel(Glyph::eyeSlash, 26, palette::violet(), body);
    eye->setAlignment(Qt::AlignCenter);
    column->addWidget(eye);
    auto* title = textLabel(QStringLiteral("Подробности скрыты"), textFont(13, QFont::DemiBold),
                            Qt::white, body);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* note = textLabel(QStringLiteral("После раскрытия содержание запроса увидят и зрители."),
                           textFont(kCaption), palette::quiet(), body);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    column->addWidget(note);

    ButtonLook reveal;
    reveal.font = textFont(12, QFont::DemiBold);
    reveal.text = Qt::black;
    reveal.fill = palette::violet();
    reveal.hInset = 14;
    reveal.minHeight = 32;
    reveal.leading = Glyph::eye;
    // Only tells the queue. The contents appear when a later `refresh` finds that `canSee` has
    // become true and exchanges the bodies, so this button is not deleted by its own click.
    auto* revealButton = new CardButton(
        QStringLiteral("Показать этот запрос"), reveal,
        [this] { m_model.requests().reveal(m_prompt.id); }, body);
    revealButton->setObjectName(QStringLiteral("revealRequest"));
    column->addWidget(revealButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    ButtonLook handBack = plainLook(13, QFont::Normal);
    auto* handBackButton = new CardButton(
        QStringLiteral("Продолжить в агенте"), handBack, [this] { answer(std::nullopt); }, body);
    handBackButton->setObjectName(QStringLiteral("handBack"));
    handBackButton->setToolTip(QString::fromUtf8(kHandBackTip));
    column->addWidget(handBackButton, 0, Qt::AlignHCenter);
    return body;
}

// A caption above a monospaced block. The section is created without a parent, so the caller has
// to put it into a layout, which then takes it over.
QWidget* RequestCard::codeSection(const QString& title, const std::string& text) {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = textLabel(title, textFont(11, QFont::Medium), palette::quiet(), section);
    caption->setWordWrap(true);
    column->addWidget(caption);
    TextLook look;
    look.font = textFont(12, QFont::Normal, FontDesign::monospaced);
    look.colour = Qt::white;
    look.background = palette::withOpacity(Qt::black, 0.38);
    look.inset = 10;
    look.radius = 9;
    look.controls = Controls::shown;
    auto* block = new TextBlock(text, look, section);
    block->setObjectName(QStringLiteral("codeBlock"));
    column->addWidget(block);
    return section;
}

// Lays out what is being decided, top to bottom: the action or the question, the working folder if
// there is one, and the button that opens the details. Returned without a parent; the scroll area
// in `buildVisibleBody` takes ownership.
QWidget* RequestCard::buildContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("requestContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 5, 0);
    column->setSpacing(9);

    if (m_prompt.isApproval) {
        const auto& action = m_prompt.action;
        // Three cases. An action with tool `sh` and command `ls` gives the caption "Команда · sh"
        // over `ls`, plus a second block if there are extra parameters. An action without a
        // command shows the request's body under the tool's name. No action at all shows the body
        // under "Действие".
        if (action && action->command) {
            column->addWidget(
                codeSection(QStringLiteral("Команда · ") + qs(action->tool), *action->command));
            if (action->extra)
                column->addWidget(codeSection(QStringLiteral("Другие параметры"), *action->extra));
        } else {
            column->addWidget(
                codeSection(action ? qs(action->tool) : QStringLiteral("Действие"), m_prompt.body));
        }
    } else {
        auto* question = new QWidget(content);
        auto* lines = new QVBoxLayout(question);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(7);
        TextLook look;
        look.font = textFont(14, QFont::DemiBold);
        auto* text = new TextBlock(m_prompt.body, look, question);
        text->setObjectName(QStringLiteral("questionText"));
        lines->addWidget(text);
        ButtonLook choice;
        choice.font = textFont(12, QFont::Medium);
        choice.text = palette::violet();
        choice.fill = palette::withOpacity(palette::violet(), 0.10);
        choice.hInset = choice.vInset = 9;
        choice.trailing = Glyph::arrowUpRight;
        choice.wraps = true;
        // Without choices the loop adds nothing and the typed reply is the way to answer. Each
        // lambda holds its own copy of the option, so the exact string is sent, whatever the label
        // looks like.
        for (const std::string& option : m_prompt.choices) {
            auto* button = new CardButton(
                qs(option), choice, [this, option] { answer(option); }, question);
            button->setObjectName(QStringLiteral("requestChoice"));
            lines->addWidget(button);
            // These buttons sit in the scrolled content, outside the answer area, so disabling
            // that area does not reach them. `updateAnswerArea` goes through this list instead.
            m_choices.push_back(button);
        }
        column->addWidget(question);
    }

    if (!m_prompt.directory.empty()) {
        auto* folder = new QWidget(content);
        auto* lines = new QVBoxLayout(folder);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(textLabel(QStringLiteral("Рабочая папка"), textFont(11, QFont::Medium),
                                   palette::quiet(), folder));
        TextLook look;
        look.font = textFont(12, QFont::Normal, FontDesign::monospaced);
        auto* path = new TextBlock(m_prompt.directory, look, folder);
        path->setObjectName(QStringLiteral("requestDirectory"));
        lines->addWidget(path);
        column->addWidget(folder);
    }

    auto* disclosure = new CardButton(
        QStringLiteral("Подробности"), plainLook(12), [this] { toggleDetails(); }, content);
    disclosure->setObjectName(QStringLiteral("requestDisclosure"));
    disclosure->setLeading(Glyph::chevronRight);
    // Kept for `toggleDetails`, which turns its chevron and finds the content widget and the
    // insertion place through it.
    m_disclosure = disclosure;
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    column->addStretch(1);
    return content;
}

// Opens or closes the pane below the disclosure button. The flag is flipped first, and the rest
// follows its new value.
void RequestCard::toggleDetails() {
    m_details = !m_details;
    m_disclosure->setLeading(m_details ? Glyph::chevronDown : Glyph::chevronRight);
    if (!m_details) {
        // The pane is a sibling of the button whose click is being handled, so it can be deleted
        // at once. Qt takes a deleted child out of its layout; the pointer has to be cleared here.
        delete m_detailsPane;
        m_detailsPane = nullptr;
        return;
    }
    // Built only when opened: the raw payload can be long.
    auto* content = m_disclosure->parentWidget();
    m_detailsPane = new QWidget(content);
    m_detailsPane->setObjectName(QStringLiteral("requestDetailsPane"));
    auto* column = new QVBoxLayout(m_detailsPane);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    column->addWidget(codeSection(QStringLiteral("Сессия"), m_prompt.session));
    if (!m_prompt.original.empty())
        column->addWidget(codeSection(QStringLiteral("Исходный запрос"), m_prompt.original));
    // The cast relies on `buildContent` giving this widget a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    // Placed right behind the button and ahead of the trailing stretch. For a command without
    // extra parameters but with a folder, the items are command 0, folder 1, button 2 and stretch
    // 3, so the pane goes in at 3 and the stretch moves to 4.
    layout->insertWidget(layout->indexOf(m_disclosure) + 1, m_detailsPane);
    m_detailsPane->show();
}

// Builds the sending row and the hand-back button for both kinds of request, but only one of the
// decision row and the reply row. The pointers of the other kind stay null, which is why
// `updateAnswerArea` tests them before use.
QWidget* RequestCard::buildAnswerArea() {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("answerArea"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    m_sendingRow = new QWidget(area);
    m_sendingRow->setObjectName(QStringLiteral("sendingRow"));
    m_sendingRow->setFixedHeight(36);
    auto* sendingLine = new QHBoxLayout(m_sendingRow);
    sendingLine->setContentsMargins(0, 0, 0, 0);
    sendingLine->setSpacing(8);
    sendingLine->addStretch(1);
    sendingLine->addWidget(new BusySpinner(m_context.scheduler, m_sendingRow));
    sendingLine->addWidget(
        textLabel(QStringLiteral("Отправляем ответ…"), textFont(12), Qt::white, m_sendingRow));
    sendingLine->addStretch(1);
    column->addWidget(m_sendingRow);

    if (m_prompt.isApproval) {
        m_decisionRow = new QWidget(area);
        auto* line = new QHBoxLayout(m_decisionRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        ButtonLook deny;
        deny.font = textFont(12, QFont::DemiBold);
        deny.text = Qt::white;
        deny.fill = palette::withOpacity(Qt::white, 0.10);
        deny.hInset = 12;
        deny.minWidth = 92;
        deny.minHeight = 32;
        // A decision takes the same way as a typed reply, as the plain words `deny` and `allow`.
        // Only handing the request back passes no text.
        auto* denyButton = new CardButton(
            QStringLiteral("Отклонить"), deny, [this] { answer(std::string("deny")); },
            m_decisionRow);
        denyButton->setObjectName(QStringLiteral("denyRequest"));
        line->addWidget(denyButton);
        line->addStretch(1);
        // Starts as a copy of the other button, so font, inset and height stay equal. Only the
        // colours, the icon and the minimum width of 92 are replaced.
        ButtonLook allow = deny;
        allow.text = palette::withOpacity(Qt::black, 0.85);
        allow.fill = palette::violet();
        allow.minWidth = 0;
        allow.leading = Glyph::checkmark;
        auto* allowButton = new CardButton(
            QStringLiteral("Разрешить один раз"), allow, [this] { answer(std::string("allow")); },
            m_decisionRow);
        allowButton->setObjectName(QStringLiteral("allowOnce"));
        line->addWidget(allowButton);
        column->addWidget(m_decisionRow);
    } else {
        m_replyRow = new QWidget(area);
        auto* line = new QHBoxLayout(m_replyRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        m_field = new AnswerField(m_replyRow);
        m_field->setObjectName(QStringLiteral("answerField"));
        line->addWidget(m_field, 1, Qt::AlignBottom);
        m_send = new QPushButton(QStringLiteral("Отправить"), m_replyRow);
        m_send->setObjectName(QStringLiteral("sendAnswer"));
        m_send->setAccessibleName(QStringLiteral("Отправить"));
        // Clicking the button leaves the focus, and so the cursor, in the answer field.
        m_send->setFocusPolicy(Qt::NoFocus);
        m_send->setAutoDefault(false);
        m_send->setFont(textFont(12));
        line->addWidget(m_send, 0, Qt::AlignBottom);
        connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
            const std::string text = m_field->answer().toStdString();
            const auto& drafts = m_model.requests().drafts();
            const auto known = drafts.find(m_prompt.id);
            // Writes to the model only when the text really differs, with a missing draft counting
            // as empty. No draft and an empty field write nothing; no draft and "да" write "да"; a
            // draft "да" and a cleared field write an empty string. Text that `updateAnswerArea`
            // copies from the draft into the field is equal to it, so it is not sent back as
            // another change.
            if (known == drafts.end() ? !text.empty() : known->second != text)
                m_model.requests().setDraft(m_prompt.id, text);
            m_send->setEnabled(!m_field->answer().trimmed().isEmpty());
        });
        // The answer goes exactly as typed; only the emptiness test trims.
        connect(m_send, &QPushButton::clicked, this,
                [this] { answer(m_field->answer().toStdString()); });
        column->addWidget(m_replyRow);
    }

    auto* handBack = new CardButton(
        QStringLiteral("Продолжить в агенте"), plainLook(12), [this] { answer(std::nullopt); },
        area);
    handBack->setObjectName(QStringLiteral("handBack"));
    handBack->setToolTip(QString::fromUtf8(kHandBackTip));
    m_handBack = handBack;
    column->addWidget(handBack, 0, Qt::AlignHCenter);
    return area;
}

// Builds the contents, with the scrolled part above and the answers fixed below. The details start
// closed, so a request that is concealed and revealed again does not reopen them.
QWidget* RequestCard::buildVisibleBody() {
    m_choices.clear();
    m_detailsPane = nullptr;
    m_details = false;
    auto* body = new QWidget(m_bodySlot);
    body->setObjectName(QStringLiteral("requestDetails"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Shown only in presentation mode, which can end while the request stays visible.
    m_conceal = new CardButton(
        QStringLiteral("Скрыть подробности"), plainLook(kCaption, QFont::Normal),
        [this] { m_model.requests().conceal(); }, body);
    m_conceal->setObjectName(QStringLiteral("concealRequest"));
    m_conceal->setVisible(m_model.settings().presentationMode());
    column->addWidget(m_conceal, 0, Qt::AlignLeft);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("requestScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content always takes the viewport's width. With the horizontal bar off, long text has to
    // wrap, since there is no sideways scrolling to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(buildContent());
    // setWidget fills the content's background; the card's gradient shows through instead.
    scroll->widget()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addWidget(separator(body));
    m_answerArea = buildAnswerArea();
    m_answerArea->setParent(body);
    // The area never grows beyond its own hint, so spare height goes to the scroll area.
    m_answerArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_answerArea);
    return body;
}

// The body is rebuilt only when the right to see the request flips; any other change is applied to
// the existing widgets. The header and the answers are updated last because they read `m_visible`
// and the pointers set by the rebuild.
void RequestCard::refresh() {
    const bool visible = m_model.requests().canSee(m_prompt.id);
    if (visible != m_visible) {
        m_visible = visible;
        // Takes all the body's widgets with it, so every pointer into it is cleared before a
        // builder runs. `buildHiddenBody` sets none of them again, and a null `m_answerArea` is
        // how `updateAnswerArea` knows there is nothing to update.
        delete m_body;
        m_answerArea = m_sendingRow = m_decisionRow = m_replyRow = m_handBack = nullptr;
        m_disclosure = nullptr;
        m_detailsPane = m_conceal = nullptr;
        m_field = nullptr;
        m_send = nullptr;
        m_choices.clear();
        m_body = visible ? buildVisibleBody() : buildHiddenBody();
        m_bodySlot->layout()->addWidget(m_body);
        // Needed when the card is already on screen, where a newly created child starts hidden.
        m_body->show();
        // Before the first showing `showEvent` starts the delay, so that it is not used up while
        // nobody can see the card. After that, each exchange of bodies starts it anew.
        if (m_shownOnce) arm();
    }
    if (m_conceal) m_conceal->setVisible(m_model.settings().presentationMode());
    updateQueueRow();
    updateHeader();
    updateAnswerArea();
}

void RequestCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Joins only if not joined already, since show events can come repeatedly, for example when a
    // minimised window is restored. A second join would overwrite the first id, and that one could
    // no longer be left.
    if (!m_ticking) m_ticking = m_context.seconds.join([this] { updateCountdown(); });
    // The text may be out of date after a time hidden, so it is corrected now and not at the next
    // tick.
    updateCountdown();
    if (!m_shownOnce) {
        m_shownOnce = true;
        arm();
    }
}

void RequestCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden card costs no timer.
    if (m_ticking) m_context.seconds.leave(*m_ticking);
    // An empty id means not joined: it keeps the destructor from leaving a second time and lets
    // the next show event join again.
    m_ticking.reset();
}

// Makes the answers inert and starts the wait again from zero. Revealed at 10.00 s, they respond
// at 10.45 s; if the request is concealed at 10.20 s and revealed at 10.30 s, the first wait is
// cancelled and they respond at 10.75 s.
void RequestCard::arm() {
    m_ready = false;
    m_arming.cancel();
    // With the contents hidden no wait is started, so the card stays unready until a reveal calls
    // this again.
    if (m_visible.value_or(false)) {
        m_arming = m_context.scheduler.after(kArming, [this] {
            m_ready = true;
            updateAnswerArea();
        });
    }
    updateAnswerArea();
}

// Matches the row to the queue: a plain "1 из 1" for a single request, and for more the arrows
// around a menu button, reading "2 из 3" for the second of three.
void RequestCard::updateQueueRow() {
    const auto& prompts = m_model.requests().prompts();
    const bool several = prompts.size() >= 2;
    m_position->setVisible(!several);
    m_previous->setVisible(several);
    m_menuButton->setVisible(several);
    m_next->setVisible(several);
    setTextIfChanged(m_position, QStringLiteral("1 из 1"));
    const QString title =
        QStringLiteral("%1 из %2").arg(queuePosition(prompts, m_prompt.id)).arg(prompts.size());
    if (m_menuButton->text() != title) {
        m_menuButton->setText(title);
        m_menuButton->setAccessibleName(title);
    }
    const Presenting presenting =
        m_model.settings().presentationMode() ? Presenting::yes : Presenting::no;
    std::vector<std::string> titles;
    for (size_t k = 0; k < prompts.size(); ++k)
        titles.push_back(queueEntryTitle(prompts[k], k + 1, presenting));
    // Unchanged titles leave the menu alone, so one that is open is not emptied under the pointer
    // by an unrelated refresh.
    if (titles == m_menuTitles) return;
    m_menuTitles = titles;
    m_menu->clear();
    for (size_t k = 0; k < prompts.size(); ++k) {
        // The entry carries the request's id, not its index, so it still names the same request if
        // the queue has shifted by the time it is chosen.
        const Uuid id = prompts[k].id;
        m_menu->addAction(menuText(qs(titles[k])), this,
                          [this, id] { m_model.requests().review(id); });
    }
}

// The folder's name belongs to the contents, so while they are hidden a neutral text stands in its
// place. An empty directory gets its own wording.
void RequestCard::updateHeader() {
    QString folder;
    if (!m_visible.value_or(false))
        folder = QStringLiteral("Демонстрация экрана");
    else if (m_prompt.directory.empty())
        folder = QStringLiteral("Папка не указана");
    else
        folder = qs(lastPathComponent(m_prompt.directory));
    m_folder->setText(folder);
}

// Works the remaining time out from the request's creation time and the clock on every call
// instead of counting down, so missed ticks while hidden cause no drift.
void RequestCard::updateCountdown() {
    const double deadline = m_prompt.created + Prompt::kAnswerWindow;
    setTextIfChanged(m_countdown, qs(countdownText(deadline, m_context.clock.now())));
}

// Read from the queue each time, with no copy kept in the card that could disagree with it.
bool RequestCard::sending() const {
    return m_model.requests().sending().count(m_prompt.id) != 0;
}

// Does nothing while the contents are hidden. Otherwise the answers respond only if the wait is
// over and no answer is on its way, so a second click during sending finds them disabled.
void RequestCard::updateAnswerArea() {
    if (!m_answerArea) return;
    const bool inFlight = sending();
    const bool live = m_ready && !inFlight;
    m_answerArea->setEnabled(live);
    for (QWidget* choice : m_choices)
        choice->setEnabled(live);
    // `isHidden` reads the row's own flag, not whether it is on screen, so this works before the
    // card is shown too. When sending starts, the row is hidden and `inFlight` is true, the two
    // are equal, and the rows change places. Once they have, the values differ and later calls
    // skip the block.
    if (m_sendingRow->isHidden() == inFlight) {
        m_sendingRow->setVisible(inFlight);
        if (m_decisionRow) m_decisionRow->setVisible(!inFlight);
        if (m_replyRow) m_replyRow->setVisible(!inFlight);
        m_handBack->setVisible(!inFlight);
        // The area's own hint changed; the body's layout must ask for it again.
        m_answerArea->updateGeometry();
    }
    if (m_field) {
        const auto& drafts = m_model.requests().drafts();
        const auto draft = drafts.find(m_prompt.id);
        // The draft in the model is the source of the text, so a field built anew after a conceal
        // and reveal gets back what had been typed.
        m_field->setAnswer(draft == drafts.end() ? QString() : qs(draft->second));
        // Set here as well as in the text handler, because a new field without a draft may have no
        // text change to report. Spaces alone leave the button disabled.
        m_send->setEnabled(!m_field->answer().trimmed().isEmpty());
    }
}

// The one way out for the choices, the decisions, typed replies and handing back. An empty
// optional means that no answer was given, which differs from an empty string. The card does not
// change here; it follows the queue at the next `refresh`.
void RequestCard::answer(std::optional<std::string> text) {
    m_model.requests().resolve(m_prompt.id, text);
}

}  // namespace korvane
