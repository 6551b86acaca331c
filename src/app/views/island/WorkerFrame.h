#pragma once
// One frame of the pixel worker: a robot on a 14 × 12 grid of square cells that types while
// sessions run, holds up an exclamation mark while an agent waits and sleeps when nothing
// happens. `workerCells` is the frame as filled rectangles in drawing order (later over
// earlier); `drawWorkerFrame` paints them without anti-aliasing, and `renderWorkerFrame` makes
// the 21 × 18 frame at scale 2 (42 × 36 pixels, 3 pixels a cell). Main thread only (QPainter).

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <vector>

#include "app/model/IslandIndicator.h"

class QPainter;

namespace korvane {

inline constexpr int kWorkerColumns = 14;
inline constexpr int kWorkerRows = 12;
inline constexpr int kWorkerSteps = 24;
inline constexpr QSize kWorkerSize{21, 18};

struct WorkerCell {
    QRect cells;  // in grid cells
    QColor colour;
};

// `step` is 0 to 23.
std::vector<WorkerCell> workerCells(const IslandActivity& activity, int step);

// Cell side = min(height / 12, width / 14), grid at the canvas's top left.
void drawWorkerFrame(QPainter& painter, QSizeF canvas, const IslandActivity& activity, int step);

// A null image when it cannot be made.
QImage renderWorkerFrame(const IslandActivity& activity, int step);

}  // namespace korvane
