#pragma once
// A small busy spinner of twelve fading strokes, turned by the scheduler only while it shows.
// The scheduler outlives it; owned by its parent widget; main thread only.

#include <QWidget>

#include "platform/Scheduler.h"

namespace korvane {

class BusySpinner final : public QWidget {
  public:
    BusySpinner(Scheduler& scheduler, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    Scheduler& m_scheduler;
    Scheduler::Handle m_turning;
    int m_step = 0;
};

}  // namespace korvane
