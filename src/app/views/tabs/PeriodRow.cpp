/*
 * Builds the row's widgets once and afterwards only changes their content. The header is a button
 * that stacks a line of four labels over the bar, so a click anywhere on it flips the details box
 * below. `update` takes the tone from `periodTone`, paints the share left and the bar in it, then
 * fills the details even while they are hidden, so opening the box needs no new data.
 */
#include "app/views/tabs/PeriodRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Palette.h"
#include "app/views/tabs/PlainButton.h"
#include "app/views/tabs/UsageBox.h"
#include "app/views/tabs/UsageFormat.h"
#include "app/views/tabs/UsageLabel.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

// The order matters: a stale report is quiet even at 100 percent used. With `threshold` 20 the
// warning starts at 80 used, so 79.9 is mint, 80 is orange and 100 is red. A threshold of 0 leaves
// no orange, because the red test already takes 100.
UsageTone periodTone(double used, bool stale, int threshold) {
    if (stale) return UsageTone::quiet;
    if (used >= 100) return UsageTone::red;
    if (used >= 100 - threshold) return UsageTone::orange;
    return UsageTone::mint;
}

namespace {

// Adds a caption on the left and a value on the right, kept apart by the stretch, and returns the
// value label for later filling. `row` hands out the whole line for a caller that must hide the
// caption together with its value.
UsageLabel* detailRow(QVBoxLayout* box, const char* label, QWidget** row = nullptr) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new UsageLabel(line);
    name->setColour(palette::quiet());
    name->setContent(label);
    auto* value = new UsageLabel(line);
    value->setColour(palette::withOpacity(Qt::white, 0.9));
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(value);
    box->addWidget(line);
    if (row) *row = line;
    return value;
}

}  // namespace

PeriodRow::PeriodRow(const UsageFormat& format, QWidget* parent)
    : QWidget(parent), m_format(format) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);

    m_header = new PlainButton(this);
    m_header->setObjectName(QStringLiteral("periodHeader"));
    m_header->setAccessibleDescription(QStringLiteral("Показать время сброса и источник"));
    auto* label = new QVBoxLayout(m_header);
    label->setContentsMargins(0, 2, 0, 2);
    label->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(7);
    m_period = new UsageLabel(m_header, 11, QFont::Medium);
    m_remaining = new UsageLabel(m_header, 11, QFont::DemiBold);
    m_remaining->setObjectName(QStringLiteral("periodRemaining"));
    m_countdown = new UsageLabel(m_header);
    m_countdown->setColour(palette::quiet());
    m_countdown->setMinimumScale(0.86);
    m_countdown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_chevron = new UsageLabel(m_header);
    m_chevron->setFont(glyphFont(9));
    m_chevron->setColour(palette::quiet());
    line->addWidget(m_period);
    line->addWidget(m_remaining);
    line->addWidget(m_countdown, 1);
    line->addWidget(m_chevron);
    label->addLayout(line);
    m_bar = new UsageBar(m_header);
    m_bar->setObjectName(QStringLiteral("periodBar"));
    label->addWidget(m_bar);
    stack->addWidget(m_header);
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });

    auto* box = new UsageBox(5, this);
    m_details = box;
    m_details->setObjectName(QStringLiteral("periodDetails"));
    m_reset = detailRow(box->stack(), "Сброс");
    m_origin = detailRow(box->stack(), "Источник");
    m_received = detailRow(box->stack(), "Получено", &m_receivedRow);
    stack->addWidget(m_details);
    // Runs last because it touches the box and the chevron, and it gives the chevron its first
    // glyph.
    setExpanded(false);
}

void PeriodRow::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_details->setVisible(expanded);
    m_chevron->setText(glyphText(expanded ? Glyph::chevronUp : Glyph::chevronDown));
}

void PeriodRow::update(const WindowLimit& window, const UsageReport& report, int threshold,
                       Date now) {
    m_tone = periodTone(window.used, report.stale, threshold);
    const QColor colour = toneColour(m_tone);
    m_period->setContent(period(window));
    m_remaining->setContent(window.used >= 100 ? std::string("0% · Исчерпан")
                                               : "Осталось " + balance(window));
    m_remaining->setColour(colour);
    m_countdown->setContent(countdown(window, now));
    // The bar takes the fraction left, not the one used: 25 percent used gives 0.75.
    m_bar->setBar(1 - window.used / 100, colour);
    // Joins the two labels filled above, so it has to follow them.
    m_header->setAccessibleName(m_period->text() + QStringLiteral(", ") + m_remaining->text());

    m_reset->setContent(m_format.local(window.reset));
    m_origin->setContent(report.originText());
    m_receivedRow->setVisible(report.updated.has_value());
    if (report.updated) m_received->setContent(m_format.local(*report.updated));
}

}  // namespace korvane
