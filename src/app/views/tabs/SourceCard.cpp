/*
 * Lays out one source's card and fills it from the model. The constructor decides by the source
 * name which widgets exist, and `refresh` then pushes new texts, colours and switch states into
 * them, skipping those that were not built. Texts and colours come from static functions that hold
 * no state and test their conditions in a fixed order, where the first match wins. Clicks go the
 * other way: they change the model's settings or its view state and leave the card's own widgets
 * alone, so the card shows the result at its next `refresh`.
 */
#include "app/views/tabs/SourceCard.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/model/PanelModel.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/tabs/ToggleSwitch.h"
#include "bridge/AgentDiagnostics.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

namespace {

constexpr int kCaption = 10;
constexpr int kLineText = 11;
// A fixed width makes the values of all lines start at the same x: 102 plus the spacing of 6 puts
// them 108 from the line's left edge.
constexpr int kLabelColumn = 102;
// A DeepSeek balance this old or older is shown as outdated.
constexpr double kBalanceAge = 900;

// Goes through Unix seconds to whole milliseconds. Rounding rather than truncating keeps a binary
// fraction such as 0.9999999 from landing one millisecond early.
QDateTime local(Date time, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(std::llround(unixFromDate(time) * 1000), zone);
}

// The source name on one line, elided at the end when the card is too narrow.
class NameLabel final : public QLabel {
  public:
    NameLabel(const QString& name, QWidget* parent) : QLabel(parent), m_name(name) {
        setTextFormat(Qt::PlainText);
        setFont(textFont(13, QFont::DemiBold));
        // With the width hint ignored, the layout may make the label narrower than its text;
        // otherwise a long name would widen the card instead of being elided.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
        elide();
    }
    // Measures the full name, not the text shown. A hint taken from the elided text would shrink
    // along with it.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_name), QLabel::sizeHint().height()};
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The width is known only after layout, so the cut made in the constructor is provisional
        // and each resize starts again from the full `m_name`. A card that grows therefore gets
        // the lost letters back.
        elide();
    }

  private:
    void elide() {
        const QString shown = fontMetrics().elidedText(m_name, Qt::ElideRight, width());
        // Setting a label's text asks for a new layout, so an unchanged text is left alone and a
        // resize does not set off needless further passes.
        if (shown != text()) setText(shown);
    }
    QString m_name;
};

}  // namespace

// A label in the quiet 102-pt column and its value beside it, wrapping; one accessible
// element for both.
class SourceCard::Line final : public QWidget {
  public:
    Line(const QString& label, QWidget* parent) : QWidget(parent), m_labelText(label) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_label = textLabel(label, textFont(kLineText), palette::quiet(), this);
        m_label->setFixedWidth(kLabelColumn);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_value = textLabel(QString(), textFont(kLineText), Qt::white, this);
        m_value->setWordWrap(true);
        m_value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_value->setObjectName(QStringLiteral("value"));
        row->addWidget(m_label, 0, Qt::AlignTop);
        row->addWidget(m_value, 1, Qt::AlignTop);
    }
    // The accessible name joins label and value, for example "Сессии: На паузе", so it has to be
    // rebuilt whenever the value changes.
    void set(const QString& value, const QColor& colour) {
        if (m_value->text() != value) m_value->setText(value);
        setForeground(m_value, colour);
        setAccessibleName(m_labelText + QStringLiteral(": ") + value);
    }
    QString value() const { return m_value->text(); }
    QColor colour() const { return m_value->palette().color(QPalette::WindowText); }

  private:
    QString m_labelText;
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
};

// The 26 × 24 pause and resume button: the glyph alone, mint while paused.
class SourceCard::PauseButton final : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return {26, 24}; }
    // The accessible name doubles as the record of the last label. It is empty at first, so the
    // first call fills both it and the tooltip, and later calls touch them only when the state or
    // the name differs. The repaint hangs on `m_paused` alone, because the glyph and its colour
    // depend on nothing else.
    void set(bool paused, const std::string& name) {
        const QString label = (paused ? QStringLiteral("Возобновить чтение ")
                                      : QStringLiteral("Остановить чтение ")) +
                              QString::fromStdString(name);
        if (label != accessibleName()) {
            setAccessibleName(label);
            setToolTip(plainToolTip(label));
        }
        if (paused != m_paused) {
            m_paused = paused;
            update();
        }
    }
    bool paused() const { return m_paused; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(glyphFont(13));
        painter.setPen(m_paused ? palette::mint() : palette::quiet());
        painter.drawText(rect(), Qt::AlignCenter,
                         glyphText(m_paused ? Glyph::playFill : Glyph::pauseFill));
    }

  private:
    bool m_paused = false;
};

// A text in the caption size and violet, without a bezel.
class SourceCard::TextButton final : public QAbstractButton {
  public:
    TextButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setFont(textFont(kCaption));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Fixed in both directions, the button stays as large as its text, so the empty space
        // beside it in the card does not take clicks.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 2};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // There is no bezel to show a press, so the text itself darkens while the button is held
        // down.
        painter.setPen(isDown() ? palette::violet().darker(130) : palette::violet());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

SourceCard::SourceCard(PanelModel& model, AgentArtwork& artwork, const std::string& name,
                       QWidget* parent)
    : QWidget(parent), m_model(model), m_name(name) {
    const QString shownName = QString::fromStdString(name);
    setObjectName(QStringLiteral("sourceCard:") + shownName);
    setAccessibleName(shownName);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setSpacing(9);
    header->addWidget(new AgentIcon(name, 34, artwork, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = new NameLabel(shownName, this);
    title->setObjectName(QStringLiteral("name"));
    titles->addWidget(title);
    m_client = textLabel(QString(), textFont(kCaption), palette::quiet(), this);
    m_client->setObjectName(QStringLiteral("clientStatus"));
    titles->addWidget(m_client);
    header->addLayout(titles, 1);
    // For any other source `m_pause` stays null, which `refresh` checks before using it.
    if (AgentEvent::isBuiltIn(name)) {
        m_pause = new PauseButton(this);
        m_pause->setObjectName(QStringLiteral("pause:") + shownName);
        m_pause->setFixedSize(m_pause->sizeHint());
        m_pause->setFocusPolicy(Qt::NoFocus);
        m_pause->setCursor(Qt::PointingHandCursor);
        connect(m_pause, &QAbstractButton::clicked, this, [this] {
            // The state is read from the settings at the moment of the click, not from the glyph,
            // so the click reverses the current setting even if the card has not been refreshed
            // since it changed.
            const bool paused = m_model.settings().paused().contains(m_name);
            m_model.setPaused(
                paused ? SubscriptionMonitor::Paused::no : SubscriptionMonitor::Paused::yes,
                m_name);
        });
        header->addWidget(m_pause, 0, Qt::AlignVCenter);
    }
    m_show = new ToggleSwitch(
        QStringLiteral("Показывать ") + shownName,
        [this](bool on) {
            // The model takes the whole set, so the handler edits a copy and hands it back, which
            // keeps the other sources' entries. Switch on means absent from the set. Erasing a
            // missing name or inserting a present one changes nothing.
            std::set<std::string> disabled = m_model.settings().disabled();
            if (on)
                disabled.erase(m_name);
            else
                disabled.insert(m_name);
            m_model.setDisabled(std::move(disabled));
        },
        this);
    m_show->setLabel(QStringLiteral("Показывать ") + shownName,
                     QStringLiteral("Показывать ") + shownName + QStringLiteral(" в панели"));
    m_show->setObjectName(QStringLiteral("show:") + shownName);
    header->addWidget(m_show, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(2);

    // Exactly one of `m_chats` and `m_approvals` is created, and the other stays null for the
    // card's lifetime. The choice is made here once, since the card's name never changes.
    const bool chat = name == sources::kClaudeChat;
    m_reading = new Line(chat ? QStringLiteral("Чаты в кэше") : QStringLiteral("Сессии"), this);
    m_reading->setObjectName(QStringLiteral("reading"));
    column->addWidget(m_reading);
    if (chat) {
        m_chats = new TextButton(QStringLiteral("Показать чаты"), this);
        m_chats->setObjectName(QStringLiteral("showChats"));
        connect(m_chats, &QAbstractButton::clicked, this, [this] { showChats(); });
        column->addWidget(m_chats, 0, Qt::AlignLeft);
    } else {
        m_approvals = new Line(QStringLiteral("Подтверждения"), this);
        m_approvals->setObjectName(QStringLiteral("approvals"));
        m_approvals->setToolTip(plainToolTip(QStringLiteral(
            "Доставка подтверждается после получения ответа локальным обработчиком в текущем "
            "запуске. Выполнение действия проверяйте в агенте.")));
        column->addWidget(m_approvals);
    }
    m_plan = new Line(
        name == sources::kHarness ? QStringLiteral("Лимиты и API") : QStringLiteral("Подписка"),
        this);
    m_plan->setObjectName(QStringLiteral("plan"));
    column->addWidget(m_plan);
}

// `input.name` must equal the card's name: some values below are looked up by `m_name` and others
// by `input.name`, so a mismatch would mix two sources in one card. Safe to repeat with the same
// input, as it only sets state.
void SourceCard::refresh(const SourceCardInput& input, Date now) {
    const auto& settings = m_model.settings();
    const QString client = qs(m_model.clientStatus(m_name));
    if (m_client->text() != client) m_client->setText(client);
    if (m_pause) m_pause->set(settings.paused().contains(m_name), m_name);
    // The settings list the hidden sources while the switch says "show", hence the negation.
    m_show->setOn(!settings.disabled().contains(m_name));
    m_reading->set(reading(m_model, input, now, locale(), QTimeZone::systemTimeZone()),
                   readingColour(m_model, m_name));
    if (m_chats) m_chats->setVisible(showsChats(m_model, input));
    if (m_approvals)
        m_approvals->set(qs(m_model.approvalStatus(m_name)), approvalsColour(m_model, m_name));
    m_plan->set(QString::fromStdString(plan(m_model, input, now)), planColour(m_model, input));
}

// Search text and the archive view are reset first, because either could keep this source's chats
// out of the list. The tab changes last, so the sessions tab opens with the filter already in
// place.
void SourceCard::showChats() {
    m_model.setSearchText("");
    m_model.setShowArchive(false);
    m_model.setFilter(m_name);
    m_model.setTab(PanelTab::sessions);
}

QString SourceCard::dataTime(Date time, Date now, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime at = local(time, zone);
    // Hours and minutes only, whatever else the locale's short form carries.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds together with their separator: "h:mm:ss AP" becomes "h:mm AP", and "HH:mm"
    // stays as it is.
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    QString shown = locale.toString(at.time(), format);
    // Compares calendar days in `zone`, not elapsed time. Data from 23:50 seen at 00:10 carries
    // its date although only 20 minutes have passed, while 00:10 seen at 23:50 of the same day
    // does not.
    if (at.date() != local(now, zone).date())
        shown = locale.toString(at.date(), QLocale::ShortFormat) + QStringLiteral(" ") + shown;
    return shown;
}

// The order sets what the user learns first. A pause hides everything else, a read failure
// outranks loading, and loading outranks the count, which may still be incomplete then. A hidden
// source keeps its count, so 3 sessions read "Скрыты · 3", and even 0 is shown that way instead of
// "Не найдены".
QString SourceCard::reading(const PanelModel& model, const SourceCardInput& input, Date now,
                            const QLocale& locale, const QTimeZone& zone) {
    const auto& settings = model.settings();
    if (settings.paused().contains(input.name)) return QStringLiteral("На паузе");
    const auto issue = model.sourceIssues().find(input.name);
    if (issue != model.sourceIssues().end()) {
        QString shown = qs(failureText(issue->second.reason));
        // A source that has never been read successfully has no time to show, so the failure text
        // stands alone.
        if (issue->second.lastSuccess)
            shown += QStringLiteral(" · данные на ") +
                     dataTime(*issue->second.lastSuccess, now, locale, zone);
        return shown;
    }
    if (model.loadingSessions()) return QStringLiteral("Читаем…");
    if (settings.disabled().contains(input.name))
        return QStringLiteral("Скрыты · ") + QString::number(input.count);
    if (input.count == 0) return QStringLiteral("Не найдены");
    return QStringLiteral("На этом компьютере · ") + QString::number(input.count);
}

// Answers with the first state that applies, from the user's own choices through running work and
// failures to the data itself. Moving a test changes which message wins: a refresh in progress,
// for instance, covers an earlier keyring error until it ends.
std::string SourceCard::plan(PanelModel& model, const SourceCardInput& input, Date now) {
    const std::string& name = input.name;
    const auto& settings = model.settings();
    const SubscriptionMonitor& subscriptions = model.subscriptions();
    if (settings.paused().contains(name)) return "На паузе";
    if (settings.disabled().contains(name)) return "Скрыта";
    if (name == sources::kClaudeChat) return "См. «Лимиты» → Claude Code";
    // Codex has a second reader outside the subscription monitor, so either one being busy counts
    // as an update.
    if (subscriptions.refreshing().contains(name) ||
        (name == sources::kCodex && model.codexLimits().reading()))
        return "Обновление…";
    if (!input.report) return "Нет данных";
    // A reference into `input`, valid because the empty case has returned above.
    const UsageReport& report = *input.report;
    if (auto vault = subscriptions.vaultErrors().find(name);
        vault != subscriptions.vaultErrors().end())
        return vault->second;
    // A fetch error comes before the balance, so an amount kept from an earlier fetch is not
    // presented as current. With neither an error nor a balance, the source falls through to the
    // general report tests below.
    if (name == sources::kHarness) {
        if (auto error = subscriptions.errors().find(name); error != subscriptions.errors().end())
            return std::string(message(error->second));
        if (const auto& balance = subscriptions.balance()) {
            // The limit itself counts as outdated: 899 seconds still shows the amounts, 900 does
            // not.
            if (now - balance->date >= kBalanceAge) return "Баланс API · устарел";
            std::string amounts;
            // The separator goes in front of every amount but the first, so two amounts "A" and
            // "B" give "A · B".
            for (const auto& amount : balance->amounts)
                amounts += (amounts.empty() ? "" : " · ") + amount;
            return "Баланс API · " + amounts;
        }
    }
    // Comes before the general test for stale data, so that an old snapshot still names Claude
    // Desktop as its origin.
    if (!report.desktop.empty())
        return "Claude Desktop · " +
               (report.stale ? std::string("снимок устарел") : report.status());
    // With an issue, expired or stale data the status stands without its origin, even when quota
    // windows are present.
    if (report.issue || report.expired || report.stale) return report.status();
    if (!report.quota.empty()) return report.originText() + " · " + report.status();
    // Reached only without quota windows, so the text says what is being waited for or what has
    // not been set up.
    if (name == sources::kClaudeCode)
        return model.diagnostics().statusLine ? "Ждём statusLine или Claude Desktop"
                                              : "Нет снимка Desktop · statusLine не настроен";
    // Only the first provider with a target is shown, so the order of `providers` decides which
    // one it is.
    for (const auto& provider : report.providers)
        if (provider.target) return provider.label + " · " + provider.detail;
    return report.status();
}

QColor SourceCard::readingColour(const PanelModel& model, const std::string& name) {
    return model.sourceIssues().contains(name) ? palette::systemOrange() : QColor(Qt::white);
}

// Mint needs four things at once: the source is shown, it is not paused, requests are accepted,
// and its delivery check is true. A source with no entry counts as not delivered, the same as one
// whose check is false.
QColor SourceCard::approvalsColour(const PanelModel& model, const std::string& name) {
    const auto& settings = model.settings();
    const auto& checks = model.requests().deliveryChecks();
    const auto check = checks.find(name);
    const bool delivered = check != checks.end() && check->second;
    return !settings.disabled().contains(name) && !settings.paused().contains(name) &&
                   settings.acceptsRequests() && delivered
               ? palette::mint()
               : QColor(Qt::white);
}

// A fetch error alone turns the line orange, even when there is no report. The report's flags are
// read only after testing that it exists.
QColor SourceCard::planColour(PanelModel& model, const SourceCardInput& input) {
    const bool failing = model.subscriptions().errors().contains(input.name) ||
                         (input.report && (input.report->stale || input.report->expired));
    return failing ? palette::systemOrange() : QColor(Qt::white);
}

bool SourceCard::showsChats(const PanelModel& model, const SourceCardInput& input) {
    const auto& settings = model.settings();
    return input.name == sources::kClaudeChat && input.count >= 1 &&
           !settings.disabled().contains(input.name) && !settings.paused().contains(input.name);
}

void SourceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on the path, so moving the box in by half a unit keeps the
    // whole border inside the widget. At a width of 300 the box runs from 0.5 to 299.5 and the
    // stroke from 0 to 300.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette::edge(), 1));
    painter.setBrush(palette::withOpacity(Qt::white, 0.048));
    painter.drawRoundedRect(box, 14, 14);
}

}  // namespace korvane
