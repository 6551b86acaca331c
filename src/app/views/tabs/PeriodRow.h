#pragma once
// One quota window of a usage card: its name, the share left in the row's tone, the
// countdown to the reset and a bar; a click opens a box with the reset time, where the data
// came from and when it was received. The open state belongs to the row and survives every
// refresh of the card. Owned by the card; main thread only.

#include <QAbstractButton>
#include <QWidget>

#include "app/views/tabs/UsageBar.h"
#include "core/WindowLimit.h"
#include "usage/UsageReport.h"

namespace korvane {

class UsageFormat;
class UsageLabel;

// The tone of a window, first match: stale data, exhausted, at or past the warning line
// (`threshold` in percent left), else fine.
UsageTone periodTone(double used, bool stale, int threshold);

class PeriodRow final : public QWidget {
  public:
    PeriodRow(const UsageFormat& format, QWidget* parent = nullptr);

    // Redraws the row for the window at `now`.
    void update(const WindowLimit& window, const UsageReport& report, int threshold, Date now);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    UsageTone tone() const { return m_tone; }

  private:
    const UsageFormat& m_format;
    bool m_expanded = false;
    UsageTone m_tone = UsageTone::mint;
    QAbstractButton* m_header;
    UsageLabel* m_period;
    UsageLabel* m_remaining;
    UsageLabel* m_countdown;
    UsageLabel* m_chevron;
    UsageBar* m_bar;
    QWidget* m_details;
    UsageLabel* m_reset;
    UsageLabel* m_origin;
    QWidget* m_receivedRow;
    UsageLabel* m_received;
};

}  // namespace korvane
