#pragma once
// The pixel worker widget, 21 × 18: while sessions run (and motion is not reduced) it plays
// its activity's 24-frame loop from the shared ticker, else it shows the still frame of step
// 0. It plays only while shown: hiding it, or the window it is in, stops its share of the
// ticker. Frames are drawn with nearest-neighbour scaling so cells stay sharp; `setScale`
// shrinks the robot about its centre (the narrow island). Ignores the pointer and is hidden
// from accessibility. The ticker and frames are the shell's and outlive the widget; owned by
// its parent widget; main thread only.

#include <QWidget>

#include "app/model/IslandIndicator.h"
#include "app/views/island/WorkerFrames.h"
#include "app/views/island/WorkerTicker.h"

namespace korvane {

class PixelWorker final : public QWidget {
  public:
    PixelWorker(WorkerTicker& ticker, WorkerFrames& frames, QWidget* parent = nullptr);
    ~PixelWorker() override;

    // Costs nothing when the activity maps to what already shows.
    void configure(const IslandActivity& activity);
    void setScale(double scale);

    bool animated() const;  // running and motion not reduced
    bool playing() const { return m_playing; }
    // The step the picture shows: the ticker's while playing, else 0.
    int shownStep() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updatePlayback();

    WorkerTicker& m_ticker;
    WorkerFrames& m_frames;
    WorkerTicker::Id m_id;
    IslandActivity m_activity;
    double m_scale = 1;
    bool m_shown = false;  // false too while the window is minimised (a spontaneous hide)
    bool m_playing = false;
};

}  // namespace korvane
