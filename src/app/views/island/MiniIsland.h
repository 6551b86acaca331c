#pragma once
// The island: one black button at the top of the screen with the pixel worker on the left and
// the signal on the right, square at the top and rounded at the bottom. As a capsule (side 0,
// always on Linux) the signal shows only while something runs or waits or a request waits;
// beside a notch (side > 0, reachable from tests) the row spreads over two wings of `side`.
// A click runs `toggle`; a change of the activity's capsule size asks for a new placement
// through `onPlacement`. It observes the model's indicator, which must outlive it, and only
// reads it. Built by the shell once per placement; owned by its window; main thread only.

#include <QAbstractButton>
#include <functional>

#include "app/model/IslandIndicator.h"
#include "app/model/IslandStyle.h"
#include "app/views/island/IslandSignal.h"

namespace korvane {

class PixelWorker;
class WorkerFrames;
class WorkerTicker;

class MiniIsland final : public QAbstractButton {
  public:
    MiniIsland(IslandIndicator& indicator, IslandPlacement placement, std::function<void()> toggle,
               std::function<void()> onPlacement, WorkerTicker& ticker, WorkerFrames& frames,
               QWidget* parent = nullptr);
    ~MiniIsland() override;

    bool notchMode() const { return m_placement.side > 0; }
    bool narrow() const { return m_placement.side > 0 && m_placement.side < 26; }
    IslandSignal currentSignal() const;
    bool signalShown() const;
    bool hovering() const { return m_hovering; }
    // In widget coordinates: the worker's box and the signal's (empty when it does not show).
    QRectF workerBox() const;
    QRectF signalBox() const;
    // The signal's natural width as a capsule.
    double signalWidth() const;
    QColor chevronColour() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void refresh();
    void placeWorker();

    IslandIndicator& m_indicator;
    IslandPlacement m_placement;
    std::function<void()> m_toggle;
    std::function<void()> m_onPlacement;
    PixelWorker* m_worker;
    IslandIndicator::ObserverId m_observer;
    IslandSize m_size;
    bool m_hovering = false;
};

}  // namespace korvane
