#pragma once
// A small indeterminate progress indicator: twelve spokes, the bright one stepping round
// twelve times a second while the spinner is shown; hidden, it holds no timer. Owned by its
// parent; the scheduler outlives it; main thread only.

#include <QWidget>

#include "platform/Scheduler.h"

namespace korvane {

class BusySpinner final : public QWidget {
  public:
    BusySpinner(Scheduler& scheduler, QWidget* parent = nullptr);

    bool spinning() const { return m_timer.active(); }
    QSize sizeHint() const override { return {14, 14}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Scheduler& m_scheduler;
    Scheduler::Handle m_timer;
    int m_step = 0;
};

}  // namespace korvane
