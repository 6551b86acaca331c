/*
 * Fills the header row from the model and keeps a once-a-second countdown running while it can be
 * seen. `refresh` chooses the mark, hands the chips to `refreshChips` and updates the pin button
 * and the settings menu. `refreshChips` decides which chip shows and ends in `updateTicking`,
 * which joins or leaves the shared ticker to match. Show and hide events feed the same decision
 * through `m_shown`. Clicks change the model or call its hide callback, and the widgets follow at
 * the next `refresh`.
 */
#include "app/views/panel/PanelHeader.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/common/ElidedLabel.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Formats.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/common/PulseMark.h"
#include "app/views/common/ToolButton.h"
#include "app/views/island/PixelWorker.h"
#include "app/views/panel/Capsule.h"
#include "app/views/panel/MenuButton.h"
#include "app/views/panel/SettingsMenu.h"

namespace korvane {

namespace {

// Waiting sessions count as active too: 2 running and 1 waiting give 3. The mark and the activity
// chip both use this sum, so they agree on when anything is active.
int activeCount(const IslandActivity& activity) {
    return activity.running + activity.waiting;
}

}  // namespace

PanelHeader::PanelHeader(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("panelHeader"));
    setFixedHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(17, 0, 17, 0);
    row->setSpacing(6);

    m_pulse = new PulseMark(this);
    m_pulse->setObjectName(QStringLiteral("pulseMark"));
    row->addWidget(m_pulse);
    m_worker = new PixelWorker(context.workers, context.frames, this);
    m_worker->setObjectName(QStringLiteral("headerWorker"));
    row->addWidget(m_worker);

    // Even the title gives way in the narrowest panel, so the buttons always fit.
    ElidedLabel* title =
        shrinkingLabel(QStringLiteral("Korvane"),
                       textFont(16, QFont::DemiBold, FontDesign::rounded), Qt::white, this);
    title->setObjectName(QStringLiteral("panelTitle"));
    row->addWidget(title);
    row->addStretch(1);

    // The builder creates `m_requestChip`, so it must run before the chip is added to the row; the
    // same holds for the activity chip below.
    buildRequestChip();
    row->addWidget(m_requestChip);
    buildActivityChip();
    row->addWidget(m_activityChip);

    m_settings = std::make_unique<SettingsMenu>(model, this);
    row->addWidget(m_settings->button());

    m_pin = new ToolButton(
        Glyph::pin, QStringLiteral("Закрепить"), ToolActive::off,
        [this] { m_model.setPinned(!m_model.pinned()); }, this);
    m_pin->setObjectName(QStringLiteral("pinButton"));
    row->addWidget(m_pin);
    m_hide = new ToolButton(
        Glyph::chevronUp, QStringLiteral("Свернуть"), ToolActive::off,
        [this] {
            if (m_model.onHide) m_model.onHide();
        },
        this);
    m_hide->setObjectName(QStringLiteral("hideButton"));
    row->addWidget(m_hide);
    // Runs last because it touches widgets created throughout the constructor.
    refresh();
}

// The ticker lives in the context, which outlives the header, and its callback captures `this`.
// Without leaving, the next tick would call into a destroyed object.
PanelHeader::~PanelHeader() {
    if (m_ticking) m_context.seconds.leave(*m_ticking);
}

// The chip holds two faces at once: the chevron and "Назад" during a review, the count and the
// countdown otherwise. `refreshChips` shows one pair and hides the other.
void PanelHeader::buildRequestChip() {
    const QColor orange = palette::systemOrange();
    m_requestChip = new Capsule(palette::withOpacity(orange, 0.13), QMargins(8, 6, 8, 6), 6, this);
    m_requestChip->setObjectName(QStringLiteral("requestChip"));
    const QFont font = textFont(11, QFont::DemiBold);
    m_backGlyph = glyphLabel(Glyph::chevronLeft, 11, orange, m_requestChip);
    m_requestChip->addToFace(m_backGlyph);
    m_backText = textLabel(QStringLiteral("Назад"), font, orange, m_requestChip);
    m_backText->setObjectName(QStringLiteral("requestChipBack"));
    m_requestChip->addToFace(m_backText);
    m_requestCount = shrinkingLabel(QString(), font, orange, m_requestChip);
    m_requestCount->setObjectName(QStringLiteral("requestChipCount"));
    m_requestCount->setMinimumScale(0.85);
    m_requestChip->addToFace(m_requestCount);
    m_countdown = textLabel(QString(), textFont(11, QFont::DemiBold, FontDesign::monospaced),
                            orange, m_requestChip);
    m_countdown->setObjectName(QStringLiteral("requestChipCountdown"));
    // A fixed width with right alignment keeps the chip from changing size as the digits change
    // each second.
    m_countdown->setFixedWidth(34);
    m_countdown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_requestChip->addToFace(m_countdown);
    // One action serves both faces, so it asks the queue for its state at click time.
    // `std::nullopt` opens the review without naming a particular request.
    m_requestChip->setAction([this] {
        if (m_model.requests().reviewing())
            m_model.requests().endReview();
        else
            m_model.requests().review(std::nullopt);
    });
}

void PanelHeader::buildActivityChip() {
    m_activityChip =
        new Capsule(palette::withOpacity(palette::mint(), 0.1), QMargins(5, 4, 9, 4), 5, this);
    m_activityChip->setObjectName(QStringLiteral("activityChip"));
    m_activityChip->makeOneElement();
    auto* icons = new QWidget(m_activityChip);
    auto* iconRow = new QHBoxLayout(icons);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->setSpacing(1);
    // The loop variable is a reference to the array slot, so the assignment fills `m_icons`
    // itself. The sources are set later, in `refreshChips`.
    for (AgentIcon*& icon : m_icons) {
        icon = new AgentIcon(std::string(), 18, m_context.artwork, icons);
        iconRow->addWidget(icon);
    }
    m_activityChip->addToFace(icons);
    m_activeCount =
        shrinkingLabel(QString(), textFont(11, QFont::Medium), palette::mint(), m_activityChip);
    m_activeCount->setObjectName(QStringLiteral("activityChipCount"));
    m_activityChip->addToFace(m_activeCount);
}

void PanelHeader::refresh() {
    const IslandActivity& activity = m_model.indicator().activity();
    const bool active = activeCount(activity) >= 1;
    m_pulse->setVisible(!active);
    m_worker->setVisible(active);
    // The worker is configured only when it shows; with nothing active the pulse takes its place.
    if (active) m_worker->configure(activity);

    refreshChips();

    const bool pinned = m_model.pinned();
    m_pin->setSymbol(pinned ? Glyph::pinFill : Glyph::pin);
    m_pin->setLabel(pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"));
    m_pin->setActive(pinned ? ToolActive::on : ToolActive::off);
    m_settings->refresh();
}

void PanelHeader::refreshChips() {
    const RequestQueue& queue = m_model.requests();
    const bool requests = !queue.prompts().empty();
    const int count = activeCount(m_model.indicator().activity());
    // Requests win over activity. With one request and three active sessions only the request chip
    // shows; with neither, both chips are hidden.
    m_requestChip->setVisible(requests);
    m_activityChip->setVisible(!requests && count >= 1);

    if (requests) {
        const bool reviewing = queue.reviewing();
        m_backGlyph->setVisible(reviewing);
        m_backText->setVisible(reviewing);
        m_requestCount->setVisible(!reviewing);
        m_countdown->setVisible(!reviewing);
        // Set even while the count is hidden, and before the accessible name below, which reads
        // this label's text.
        m_requestCount->setText(QStringLiteral("Запросы · %1").arg(queue.prompts().size()));
        const QString tip = reviewing ? QStringLiteral("Вернуться к текущей вкладке")
                                      : QStringLiteral("Открыть запросы. Показан ближайший срок.");
        m_requestChip->setToolTip(plainToolTip(tip));
        m_requestChip->setAccessibleName(reviewing ? QStringLiteral("Назад")
                                                   : m_requestCount->text());
        // Fills in the time at once instead of leaving old text until the next tick.
        refreshCountdown();
    }
    if (!requests && count >= 1) {
        const std::vector<std::string>& sources = m_model.activeSources();
        // There are three icon slots. Two sources fill slots 0 and 1 and hide slot 2; with five,
        // the first three get icons, while the tooltip and accessible name still list all five.
        for (size_t i = 0; i < m_icons.size(); ++i) {
            m_icons[i]->setVisible(i < sources.size());
            if (i < sources.size()) m_icons[i]->setSource(sources[i]);
        }
        m_activeCount->setText(QStringLiteral("Активно · %1").arg(count));
        QStringList names;
        for (const std::string& source : sources)
            names << qs(source);
        const QString joined = names.join(QStringLiteral(", "));
        m_activityChip->setAccessibleName(QStringLiteral("Активных сессий %1. ").arg(count) +
                                          joined);
        m_activityChip->setToolTip(plainToolTip(joined));
    }
    // Must follow the visibility changes above, because it decides by whether the countdown label
    // is showing.
    updateTicking();
}

void PanelHeader::refreshCountdown() {
    const std::vector<Prompt>& prompts = m_model.requests().prompts();
    // `showEvent` calls this without checking the queue, and `front` on an empty vector is
    // undefined.
    if (prompts.empty()) return;
    // The oldest request: the nearest deadline, whichever card shows.
    const Date deadline = prompts.front().created + RequestQueue::kLifetime;
    m_countdown->setText(formats::countdownText(deadline - m_context.clock.now()));
}

// Can be called repeatedly: `m_ticking` holds the ticker id exactly while joined, so a second call
// in the same state neither joins twice nor leaves twice.
void PanelHeader::updateTicking() {
    // `isVisibleTo(this)` looks only at the widgets between the label and the header, so it is
    // false when the chip or the label is hidden. Whether the header itself is on screen comes
    // from `m_shown`.
    const bool wanted =
        m_shown && m_countdown->isVisibleTo(this) && !m_model.requests().prompts().empty();
    if (wanted && !m_ticking) {
        m_ticking = m_context.seconds.join([this] { refreshCountdown(); });
    } else if (!wanted && m_ticking) {
        m_context.seconds.leave(*m_ticking);
        m_ticking.reset();
    }
}

void PanelHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
    // No ticks arrive while the header is hidden, so the old time is replaced before ticking
    // resumes.
    refreshCountdown();
    updateTicking();
}

// Leaves the ticker, so a hidden panel does no work each second.
void PanelHeader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_shown = false;
    updateTicking();
}

}  // namespace korvane
