/*
 * Shows one source's usage report as a card, either as subscription limits or as context use. The
 * constructor builds every section once; update() stores the report and the mode, decides which
 * sections apply, and hands each visible one to its own helper. Rows for readings, periods and
 * providers are reused between updates, so widgets stay put while their numbers change. The
 * helpers read m_report and m_showContext, so update() must set both before calling them. Pinning
 * goes out through the model's settings, and a click on a provider through the callback given at
 * construction.
 */
#include "app/views/tabs/UsageCard.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/tabs/ConnectionControls.h"
#include "app/views/tabs/PeriodRow.h"
#include "app/views/tabs/PlainButton.h"
#include "app/views/tabs/UsageBox.h"
#include "app/views/tabs/UsageFormat.h"
#include "app/views/tabs/UsageLabel.h"

namespace korvane {

// Staleness outranks the amount used. With a threshold of 20, a use of 80 is already orange and 79
// is still mint, because the limit itself counts as reached.
UsageTone readingTone(double used, bool stale, int threshold) {
    if (stale) return UsageTone::quiet;
    return used >= 100 - threshold ? UsageTone::orange : UsageTone::mint;
}

// A threshold below 1 cannot serve for colouring, as only a fully used window would turn orange,
// so 20 stands in for it. A setting of 0 gives 20, and a setting of 5 stays 5.
int colourThreshold(int threshold) {
    return threshold >= 1 ? threshold : 20;
}

namespace {

// The layout is always a QVBoxLayout, which the update helpers rely on when they cast layout()
// back to QBoxLayout. The optional out parameter spares the constructor that cast.
QWidget* section(QWidget* parent, int spacing, QBoxLayout** layout = nullptr) {
    auto* widget = new QWidget(parent);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    if (layout) *layout = stack;
    return widget;
}

// Constructing the layout with a parent installs it on that widget, so the parent must not have a
// layout yet.
QHBoxLayout* line(QWidget* parent, int spacing) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

UsageLabel* glyphLabel(QWidget* parent, Glyph glyph, double size) {
    auto* label = new UsageLabel(parent);
    label->setFont(glyphFont(size));
    label->setText(glyphText(glyph));
    return label;
}

}  // namespace

// The pin: a glyph in a 22 × 24 frame that takes clicks as a whole.
class UsageCard::PinButton final : public QAbstractButton {
  public:
    explicit PinButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(22, 24);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // The button is not checkable and a click does not flip it: the pinned state is always handed
    // in from the settings, so the glyph cannot drift from what is stored.
    void setPinned(bool pinned, const std::string& source) {
        m_pinned = pinned;
        const QString label =
            (pinned ? QStringLiteral("Открепить ") : QStringLiteral("Закрепить ")) + qs(source);
        setToolTip(plainToolTip(label));
        setAccessibleName(label);
        update();
    }
    bool pinnedGlyph() const { return m_pinned; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(glyphFont(12));
        painter.setPen(m_pinned ? palette::violet() : palette::quiet());
        painter.drawText(rect(), Qt::AlignCenter,
                         glyphText(m_pinned ? Glyph::pinFill : Glyph::pin));
    }

  private:
    bool m_pinned = false;
};

// One desktop reading: a text row and the bar under it. The widgets belong to the readings
// section; this struct only points at them.
struct UsageCard::Reading {
    QWidget* row;
    UsageLabel* title;
    UsageLabel* remaining;
    UsageBar* bar;
};

// One provider line. Of button and detail only one shows at a time, depending on whether the
// provider has a target to open. The widgets belong to Qt's parent chain, the struct to
// m_providerRows.
struct UsageCard::Provider {
    QWidget* row = nullptr;
    UsageLabel* label = nullptr;
    PlainButton* button = nullptr;
    UsageLabel* buttonDetail = nullptr;
    UsageLabel* detail = nullptr;
    std::string target;
};

UsageCard::UsageCard(PanelModel& model, ViewContext& context, const UsageFormat& format,
                     OnProvider onProvider, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_context(context),
      m_format(format),
      m_onProvider(std::move(onProvider)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(9);

    // Header.
    auto* header = new QWidget(this);
    auto* headerLine = line(header, 9);
    m_icon = new AgentIcon({}, 34, context.artwork, header);
    m_icon->setFixedSize(34, 34);
    headerLine->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_title = new UsageLabel(header, 13, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_subtitle = new UsageLabel(header);
    m_subtitle->setObjectName(QStringLiteral("cardSubtitle"));
    m_subtitle->setColour(palette::quiet());
    m_subtitle->setMinimumScale(1.0);
    names->addWidget(m_title);
    names->addWidget(m_subtitle);
    // The names take all spare width, so the freshness text and the pin keep to the right edge.
    headerLine->addLayout(names, 1);
    headerLine->addSpacing(3);
    m_stale = new QWidget(header);
    m_stale->setObjectName(QStringLiteral("cardStale"));
    {
        auto* staleLine = line(m_stale, 3);
        auto* glyph = glyphLabel(m_stale, Glyph::clockBadgeExclamationmark, 10);
        glyph->setColour(palette::systemOrange());
        auto* text = new UsageLabel(m_stale, 10, QFont::Medium);
        text->setColour(palette::systemOrange());
        text->setContent("Устарело");
        staleLine->addWidget(glyph);
        staleLine->addWidget(text);
    }
    headerLine->addWidget(m_stale);
    m_freshness = new UsageLabel(header, 10);
    m_freshness->setObjectName(QStringLiteral("cardFreshness"));
    m_freshness->setColour(palette::quiet());
    // A fixed policy holds the label at its size hint, so a long title cannot squeeze the time.
    m_freshness->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    headerLine->addWidget(m_freshness);
    m_pin = new PinButton(header);
    m_pin->setObjectName(QStringLiteral("cardPin"));
    headerLine->addWidget(m_pin);
    connect(m_pin, &QAbstractButton::clicked, this, [this] {
        // Works on a copy of the set and toggles: erase() returns 0 when the id was not pinned,
        // and then it is inserted. The id is read at click time, so the pin follows whichever
        // report the card shows now.
        std::set<std::string> pinned = m_model.settings().pinnedSubscriptions();
        if (!pinned.erase(m_report.id)) pinned.insert(m_report.id);
        m_model.setPinnedSubscriptions(std::move(pinned));
    });
    stack->addWidget(header);

    // The Codex note.
    m_codexNote = new QWidget(this);
    m_codexNote->setObjectName(QStringLiteral("codexNote"));
    {
        auto* noteLine = line(m_codexNote, 5);
        m_codexGlyph = glyphLabel(m_codexNote, Glyph::arrowTriangle2Circlepath, 11);
        m_codexGlyph->setColour(palette::quiet());
        m_codexText = new UsageLabel(m_codexNote, 11, QFont::Normal, Wrap::lines);
        m_codexText->setColour(palette::quiet());
        noteLine->addWidget(m_codexGlyph);
        noteLine->addWidget(m_codexText, 1);
    }
    stack->addWidget(m_codexNote);

    // Claude Desktop's readings and their snapshot line.
    QBoxLayout* readings = nullptr;
    m_readings = section(this, 9, &readings);
    m_readings->setObjectName(QStringLiteral("desktopReadings"));
    m_snapshot = new UsageLabel(m_readings, 11, QFont::Normal, Wrap::lines);
    m_snapshot->setObjectName(QStringLiteral("desktopSnapshot"));
    m_snapshot->setColour(palette::quiet());
    // The snapshot line is added first, and updateReadings() inserts its rows ahead of it, so it
    // stays last.
    readings->addWidget(m_snapshot);
    stack->addWidget(m_readings);

    m_status = new UsageLabel(this, 11, QFont::Normal, Wrap::lines);
    m_status->setObjectName(QStringLiteral("cardStatus"));
    stack->addWidget(m_status);

    // The context block, inline in the subscriptions mode and alone in the context mode.
    QBoxLayout* contextStack = nullptr;
    m_contextBlock = section(this, 9, &contextStack);
    m_contextBlock->setObjectName(QStringLiteral("contextDetails"));
    m_contextText = new UsageLabel(m_contextBlock, 11, QFont::Normal, Wrap::lines);
    m_contextText->setObjectName(QStringLiteral("contextText"));
    m_contextText->setColour(palette::quiet());
    contextStack->addWidget(m_contextText);
    m_contextRow = new QWidget(m_contextBlock);
    {
        auto* shareLine = line(m_contextRow, 4);
        m_contextShare = new UsageLabel(m_contextRow, 11, QFont::DemiBold);
        m_contextShare->setObjectName(QStringLiteral("contextShare"));
        m_contextShare->setColour(palette::violet());
        m_contextTokens = new UsageLabel(m_contextRow);
        m_contextTokens->setObjectName(QStringLiteral("contextTokens"));
        m_contextTokens->setColour(palette::quiet());
        shareLine->addWidget(m_contextShare);
        shareLine->addStretch(1);
        shareLine->addWidget(m_contextTokens);
    }
    contextStack->addWidget(m_contextRow);
    m_contextBar = new UsageBar(m_contextBlock);
    m_contextBar->setObjectName(QStringLiteral("contextBar"));
    contextStack->addWidget(m_contextBar);
    m_contextModel = new UsageLabel(m_contextBlock);
    m_contextModel->setObjectName(QStringLiteral("contextModel"));
    m_contextModel->setColour(palette::quiet());
    m_contextModel->setMinimumScale(1.0);
    contextStack->addWidget(m_contextModel);
    stack->addWidget(m_contextBlock);

    m_periods = section(this, 9);
    m_periods->setObjectName(QStringLiteral("periodRows"));
    stack->addWidget(m_periods);

    // Session providers.
    m_providers = new UsageBox(6, this);
    m_providers->setObjectName(QStringLiteral("providers"));
    {
        auto* title = new UsageLabel(m_providers);
        title->setColour(palette::quiet());
        title->setContent("Провайдеры сессий");
        m_providers->stack()->addWidget(title);
        // The rows get a nested section, so their layout indices start at 0 regardless of the
        // title above and the note below.
        m_providerList = section(m_providers, 6);
        m_providers->stack()->addWidget(m_providerList);
        m_providerNote = new UsageLabel(m_providers, 11, QFont::Normal, Wrap::lines);
        m_providerNote->setColour(palette::quiet());
        m_providerNote->setContent("Данные по ключам панели. Аккаунт в сессии может отличаться.");
        m_providers->stack()->addWidget(m_providerNote);
    }
    stack->addWidget(m_providers);

    // The DeepSeek balance.
    QBoxLayout* balance = nullptr;
    m_balance = section(this, 9, &balance);
    m_balance->setObjectName(QStringLiteral("deepSeekBalance"));
    {
        auto* row = new QWidget(m_balance);
        auto* amountLine = line(row, 4);
        auto* title = new UsageLabel(row);
        title->setContent("Баланс DeepSeek API");
        m_balanceAmounts = new UsageLabel(row, 11, QFont::DemiBold);
        m_balanceAmounts->setObjectName(QStringLiteral("balanceAmounts"));
        amountLine->addWidget(title);
        amountLine->addStretch(1);
        amountLine->addWidget(m_balanceAmounts);
        balance->addWidget(row);
        m_balanceLine = new UsageLabel(m_balance);
        m_balanceLine->setObjectName(QStringLiteral("balanceLine"));
        balance->addWidget(m_balanceLine);
    }
    stack->addWidget(m_balance);

    m_connection = new ConnectionControls(model.subscriptions(), context.scheduler, this);
    // A change of the form affects which other sections show, so the whole card is laid out again
    // from the stored report. The mode passed is the current one, so update() does not take this
    // for a mode switch and close the form.
    m_connection->onFormChanged = [this] {
        update(m_report, m_showContext ? UsageMode::context : UsageMode::subscriptions);
    };
    stack->addWidget(m_connection);
}

// Defined here because the unique_ptr members need the complete Reading and Provider types to
// destroy them, and those are complete only in this file.
UsageCard::~UsageCard() = default;

bool UsageCard::pinned() const {
    return m_model.settings().pinnedSubscriptions().count(m_report.id) > 0;
}

QColor UsageCard::borderColour() const {
    // The violet border marks a pinned card only in the subscriptions mode, the one mode in which
    // the pin is shown.
    return pinned() && !m_showContext ? palette::withOpacity(palette::violet(), 0.36)
                                      : palette::edge();
}

void UsageCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the centre of the 1-pixel border on pixel centres and keeps its
    // outer half from being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(palette::withOpacity(Qt::white, 0.048));
    painter.setPen(QPen(borderColour(), 1));
    painter.drawRoundedRect(box, 14, 14);
}

void UsageCard::hideEvent(QHideEvent* event) {
    m_connection->closeForm();
    QWidget::hideEvent(event);
}

void UsageCard::update(const UsageReport& report, UsageMode mode) {
    const bool showContext = mode == UsageMode::context;
    // Leaving a mode closes the connection form. The m_updated flag exempts the first call, when
    // there is no earlier mode to compare with.
    if (m_updated && showContext != m_showContext) m_connection->closeForm();
    m_updated = true;
    m_report = report;
    m_showContext = showContext;
    setObjectName(QStringLiteral("usageCard:") + qs(report.id));
    setAccessibleName(qs(report.id));  // so a card can be found as a whole, by its source

    const Date now = m_context.clock.now();
    const int threshold = colourThreshold(m_model.settings().quotaThreshold());
    const std::vector<PlanEndpoint> choices = ConnectionControls::choices(report.id);
    SubscriptionMonitor& monitor = m_model.subscriptions();
    updateHeader(choices);

    const bool subscriptions = !showContext;
    const bool codex = report.id == sources::kCodex;
    const bool reading = m_model.codexLimits().reading();

    // The Codex note.
    const bool codexReading = subscriptions && codex && reading;
    // The note about the last snapshot needs a snapshot to speak of, so an empty quota shows no
    // note. A reading in progress wins over an unavailable CLI.
    const bool codexStale = subscriptions && codex && !reading &&
                            m_model.codexLimits().unavailable() && !report.quota.empty();
    m_codexNote->setVisible(codexReading || codexStale);
    m_codexGlyph->setVisible(codexReading);
    m_codexText->setContent(codexReading ? "Проверяю лимиты через Codex CLI…"
                                         : "CLI недоступен. Показан последний снимок.");

    // Readings, or nothing, or the status line with the inline context.
    const bool readings = subscriptions && !report.desktop.empty() && report.updated;
    // The status line would compete with quota rows, an open form or a running refresh, so it
    // waits until none of these is there.
    const bool quiet =
        report.quota.empty() && !m_connection->editing() && !monitor.refreshing().count(report.id);
    const bool statusArea = subscriptions && !readings && quiet;
    m_readings->setVisible(readings);
    if (readings) updateReadings(threshold);

    // While limits are being read, the note above already says so, and the status line would say
    // it twice.
    bool status = statusArea && !(codex && reading);
    // For kHarness a balance or a stored error also silences the general status line.
    if (report.id == sources::kHarness)
        status = status && !monitor.balance() && !monitor.errors().count(report.id);
    m_status->setVisible(status);
    if (status) {
        m_status->setContent(report.status());
        m_status->setColour(report.issue ? palette::systemOrange() : palette::quiet());
    }

    // Two sources show their context inside the subscriptions mode, and only where the status area
    // is free; in the context mode the block is shown for every source.
    const bool inlineContext = statusArea && report.context &&
                               (report.id == sources::kOpenCode || report.id == sources::kHarness);
    m_contextBlock->setVisible(showContext || inlineContext);
    if (showContext || inlineContext) updateContext(inlineContext);

    m_periods->setVisible(subscriptions && !report.quota.empty());
    // Runs even when the quota is empty, so that rows of vanished windows are deleted and not
    // merely hidden. In the context mode the rows are left as they are.
    if (subscriptions) updatePeriods(threshold, now);

    m_providers->setVisible(subscriptions && !report.providers.empty());
    if (subscriptions) updateProviders();

    const bool balance = subscriptions && report.id == sources::kHarness && monitor.balance();
    m_balance->setVisible(balance);
    // updateBalance() dereferences the monitor's balance without a check, so it may be called only
    // under this condition.
    if (balance) updateBalance(now);

    m_connection->setVisible(subscriptions && !choices.empty());
    if (subscriptions && !choices.empty()) m_connection->update(report, choices);
    // The qualification is needed: this class's own update(report, mode) hides the base method
    // that schedules a repaint. The border depends on the pin and the mode, so it has to be
    // redrawn.
    QWidget::update();
}

void UsageCard::updateHeader(const std::vector<PlanEndpoint>& choices) {
    const UsageReport& report = m_report;
    // The icon is given a source only when the id has changed, so ordinary updates leave it alone.
    if (m_icon->source() != report.id) m_icon->setSource(report.id);
    m_title->setContent(report.id);

    std::string subtitle;
    // In presentation mode a neutral phrase replaces the session's name, to keep it off the
    // screen. Without a context session the subtitle stays empty and its label is hidden.
    if (m_showContext) {
        if (!report.contextSession.empty())
            subtitle =
                m_model.settings().presentationMode() ? "Последняя сессия" : report.contextSession;
    } else if (!report.quota.empty() || !report.desktop.empty()) {
        subtitle = report.originText();
    } else if (!choices.empty()) {
        const auto& sessions = m_model.sessions();
        // Counts top-level sessions only, the same rule SourcesView::cards() uses for its session
        // counts.
        const auto count =
            std::count_if(sessions.begin(), sessions.end(),
                          [&](const AgentEvent& e) { return e.source == report.id && !e.parent; });
        subtitle = "Локальные сессии · " + std::to_string(count);
    }
    m_subtitle->setVisible(!subtitle.empty());
    m_subtitle->setContent(subtitle);

    const bool stale = !m_showContext && report.stale;
    m_stale->setVisible(stale);
    // Each mode has its own date. The stale badge and the relative time exclude each other, and
    // the context mode never shows the badge.
    const std::optional<Date> date = m_showContext ? report.contextDate : report.updated;
    m_freshness->setVisible(!stale && date.has_value());
    if (!stale && date) m_freshness->setContent(m_format.relative(*date, m_context.clock.now()));

    m_pin->setVisible(!m_showContext);
    m_pin->setPinned(pinned(), report.id);
}

void UsageCard::updateContext(bool inline_) {
    const UsageReport& report = m_report;
    const auto& context = report.context;
    // A capacity of at least 1 is required before dividing by it; a missing or zero capacity falls
    // back to the plain token count.
    const bool share = context && context->capacity && *context->capacity >= 1;
    m_contextText->setVisible(!share);
    m_contextRow->setVisible(share);
    m_contextBar->setVisible(share);
    if (!context) {
        m_contextText->setContent("Нет данных о контексте.");
    } else if (!share) {
        m_contextText->setContent("Последний запрос · " + m_format.tokens(context->used) +
                                  " токенов");
    } else {
        // 50000 used of 200000 gives 0.25, shown as 25%. A use above the capacity, such as 250000,
        // is written as 125%, while the bar clamps its fill to the full width.
        const double f = double(context->used) / double(*context->capacity);
        m_contextShare->setContent("Контекст занят на " +
                                   std::to_string(int64_t(std::round(f * 100))) + "%");
        m_contextTokens->setContent(m_format.tokens(context->used) + " / " +
                                    m_format.tokens(*context->capacity) + " токенов");
        m_contextBar->setBar(f, palette::violet());
    }
    // The model's name is shown only when the context block stands alone, and presentation mode
    // leaves it out.
    const bool model = !inline_ && m_showContext && !report.model.empty() &&
                       !m_model.settings().presentationMode();
    m_contextModel->setVisible(model);
    if (model) m_contextModel->setContent(report.model);
}

void UsageCard::updateReadings(int threshold) {
    const UsageReport& report = m_report;
    auto* stack = static_cast<QBoxLayout*>(m_readings->layout());
    // The pool of rows only grows; surplus rows are hidden by the loop below and serve again when
    // more readings arrive.
    while (m_readingRows.size() < report.desktop.size()) {
        auto reading = std::make_unique<Reading>();
        reading->row = new QWidget(m_readings);
        auto* readingLine = line(reading->row, 4);
        reading->title = new UsageLabel(reading->row, 11, QFont::Medium);
        reading->remaining = new UsageLabel(reading->row, 11, QFont::DemiBold);
        readingLine->addWidget(reading->title);
        readingLine->addStretch(1);
        readingLine->addWidget(reading->remaining);
        reading->bar = new UsageBar(m_readings);
        // Each reading takes two places in the layout, its row and its bar. The third one goes to
        // 4 and 5, which pushes the snapshot line on to 6.
        const int at = int(m_readingRows.size()) * 2;
        stack->insertWidget(at, reading->row);
        stack->insertWidget(at + 1, reading->bar);
        m_readingRows.push_back(std::move(reading));
    }
    for (size_t i = 0; i < m_readingRows.size(); ++i) {
        Reading* row = m_readingRows[i].get();
        const bool shown = i < report.desktop.size();
        row->row->setVisible(shown);
        row->bar->setVisible(shown);
        if (!shown) continue;
        const ClaudeHistory::Reading& r = report.desktop[i];
        const QColor colour = toneColour(readingTone(r.used, report.stale, threshold));
        row->row->setObjectName(QStringLiteral("desktopReading:") + QString::number(r.minutes));
        // 300 minutes are 5 hours; a reading of any other length is labelled as a week.
        row->title->setContent(r.minutes == 300 ? "5 часов" : "Неделя");
        row->remaining->setContent("Осталось " + r.remaining());
        row->remaining->setColour(colour);
        // The bar shows what is left, not what is used: a use of 30 gives (100 - 30) / 100 = 0.7.
        // Text and bar share one colour.
        row->bar->setBar((100 - r.used) / 100, colour);
    }
    m_snapshot->setContent("Снимок " + m_format.dayTime(*report.updated) +
                           " · Время сброса неизвестно");
}

void UsageCard::updatePeriods(int threshold, Date now) {
    const UsageReport& report = m_report;
    auto* stack = static_cast<QBoxLayout*>(m_periods->layout());
    // Rows are keyed by window length. Those still wanted move from m_periodRows to kept, so
    // whatever remains in the old map afterwards belongs to a window that is gone.
    std::map<int64_t, PeriodRow*> kept;
    for (const WindowLimit& window : report.quota) {
        // The first window of a given length decides what its row shows.
        if (kept.count(window.minutes)) continue;
        auto found = m_periodRows.find(window.minutes);
        PeriodRow* row;
        if (found != m_periodRows.end()) {
            row = found->second;
            m_periodRows.erase(found);
        } else {
            row = new PeriodRow(m_format, m_periods);
            row->setObjectName(QStringLiteral("periodRow:") + QString::number(window.minutes));
        }
        row->update(window, report, threshold, now);
        kept.emplace(window.minutes, row);
    }
    // Deleting a widget also takes it out of its layout. The map still holds the dead pointers for
    // a moment, so it must be replaced right after.
    for (auto& [minutes, row] : m_periodRows)
        delete row;
    m_periodRows = std::move(kept);
    // In the windows' order.
    int at = 0;
    for (const WindowLimit& window : report.quota) {
        PeriodRow* row = m_periodRows[window.minutes];
        // A new row has index -1 and is therefore always inserted; a row already in its place is
        // not touched.
        if (stack->indexOf(row) != at) {
            stack->removeWidget(row);
            stack->insertWidget(at, row);
        }
        row->show();
        ++at;
    }
}

// Reuses rows by provider id in the same way as updatePeriods(), but the map owns a struct per
// row, so ownership moves from the old map to the new one.
void UsageCard::updateProviders() {
    const UsageReport& report = m_report;
    auto* stack = static_cast<QBoxLayout*>(m_providerList->layout());
    std::map<std::string, std::unique_ptr<Provider>> kept;
    bool anyTarget = false;
    int at = 0;
    for (const ProviderUsage& usage : report.providers) {
        // A repeated id is skipped before the position counter advances, so the layout indices
        // stay without gaps.
        if (kept.count(usage.id)) continue;
        std::unique_ptr<Provider> owned;
        auto found = m_providerRows.find(usage.id);
        if (found != m_providerRows.end()) {
            owned = std::move(found->second);
            m_providerRows.erase(found);
        } else {
            owned = std::make_unique<Provider>();
        }
        Provider* provider = owned.get();
        if (!provider->row) {
            provider->row = new QWidget(m_providerList);
            provider->row->setObjectName(QStringLiteral("provider:") + qs(usage.id));
            auto* providerLine = line(provider->row, 4);
            provider->label = new UsageLabel(provider->row, 11, QFont::Medium);
            providerLine->addWidget(provider->label, 0, Qt::AlignTop);
            provider->button = new PlainButton(provider->row);
            provider->button->setObjectName(QStringLiteral("providerOpen"));
            auto* buttonLine = line(provider->button, 4);
            provider->buttonDetail =
                new UsageLabel(provider->button, 11, QFont::Normal, Wrap::lines);
            provider->buttonDetail->setColour(palette::violet());
            provider->buttonDetail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto* chevron = glyphLabel(provider->button, Glyph::chevronRight, 9);
            chevron->setColour(palette::violet());
            buttonLine->addWidget(provider->buttonDetail, 1);
            buttonLine->addWidget(chevron, 0, Qt::AlignVCenter);
            providerLine->addWidget(provider->button, 1, Qt::AlignTop);
            provider->detail = new UsageLabel(provider->row, 11, QFont::Normal, Wrap::lines);
            provider->detail->setColour(palette::quiet());
            provider->detail->setAlignment(Qt::AlignRight | Qt::AlignTop);
            providerLine->addWidget(provider->detail, 1, Qt::AlignTop);
            // The raw pointer stays valid because moving the unique_ptr between maps does not move
            // the struct. The target is read at click time, so a later update changes where the
            // same button leads without a new connection.
            connect(provider->button, &QAbstractButton::clicked, this, [this, provider] {
                if (m_onProvider && !provider->target.empty()) m_onProvider(provider->target);
            });
        }
        provider->label->setContent(usage.label);
        // Cleared when the provider has no target, so a reused row cannot open the previous one.
        provider->target = usage.target.value_or(std::string());
        provider->button->setVisible(usage.target.has_value());
        provider->detail->setVisible(!usage.target);
        if (usage.target) {
            anyTarget = true;
            provider->buttonDetail->setContent(usage.detail);
            const QString tip = QStringLiteral("Открыть ") + qs(*usage.target);
            provider->button->setToolTip(plainToolTip(tip));
            provider->button->setAccessibleName(tip);
        } else {
            provider->detail->setContent(usage.detail);
        }
        if (stack->indexOf(provider->row) != at) {
            stack->removeWidget(provider->row);
            stack->insertWidget(at, provider->row);
        }
        ++at;
        kept.emplace(usage.id, std::move(owned));
    }
    // Deletes the widgets first, and with them the buttons whose handlers point at the structs;
    // the assignment after the loop then frees the structs.
    for (auto& [id, provider] : m_providerRows)
        delete provider->row;
    m_providerRows = std::move(kept);
    // The note on panel keys shows only when at least one provider listed has a target.
    m_providerNote->setVisible(anyTarget);
}

void UsageCard::updateBalance(Date now) {
    SubscriptionMonitor& monitor = m_model.subscriptions();
    const DeepSeekBalance& balance = *monitor.balance();
    std::string amounts;
    // The separator goes before each amount but the first, so two amounts read as "a · b" and none
    // gives an empty text.
    for (const std::string& amount : balance.amounts)
        amounts += (amounts.empty() ? "" : " · ") + amount;
    m_balanceAmounts->setContent(amounts);
    m_balanceAmounts->setColour(balance.available ? palette::mint() : palette::systemOrange());
    const bool failed = monitor.errors().count(m_report.id) > 0;
    // A recorded error marks the balance stale at once, whatever its age; otherwise a difference
    // of exactly 900 already counts.
    const bool stale = now - balance.date >= 900 || failed;
    // The two prefixes are independent, so an unavailable API with an old balance shows both ahead
    // of the date.
    m_balanceLine->setContent(std::string(balance.available ? "" : "API недоступен · ") +
                              (stale ? "Устарело · " : "") + m_format.dayTime(balance.date));
    m_balanceLine->setColour(stale ? palette::systemOrange() : palette::quiet());
}

}  // namespace korvane
