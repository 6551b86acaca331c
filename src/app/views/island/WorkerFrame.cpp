/*
 * Builds the robot as a list of coloured rectangles from the activity and a step, then scales them
 * to a canvas. Direct painting and the rendered image both go through drawWorkerFrame, so they
 * share one set of shapes.
 */
#include "app/views/island/WorkerFrame.h"

#include <QPainter>
#include <algorithm>

#include "app/views/common/Palette.h"

namespace korvane {

std::vector<WorkerCell> workerCells(const IslandActivity& a, int step) {
    const bool running = a.running >= 1;
    const bool waiting = a.waiting > 0;
    // One row down at steps 2, 3, 8, 9, 14, 15, 20 and 21. The head's cells add b; the hands and
    // keyboard do not.
    const int b = running && (step % 6 == 2 || step % 6 == 3) ? 1 : 0;  // head bob
    // One cell to the right at steps 6 to 11 and 18 to 23.
    const int e = running && step % 12 > 5 ? 1 : 0;                     // eyes look right
    const int k = step % 2;                                             // hand phase
    // Step 19 is a blink, once per 24-step loop. With nothing running or waiting the eyes are shut
    // at every step.
    const bool eyesOpen = a.running + a.waiting != 0 && step != 19;

    // Running wins over waiting for the body, while the accent below turns orange for waiting
    // either way. With both, the robot is mint with an orange antenna tip.
    const QColor body = running   ? palette::mint()
                        : waiting ? palette::systemOrange()
                                  : palette::violet();
    const QColor accent = waiting || a.unread ? palette::systemOrange() : palette::violet();
    const QColor light = QColor::fromRgbF(0.46f, 0.38f, 0.98f);
    const QColor dark = QColor::fromRgbF(0.06f, 0.09f, 0.17f);
    const QColor white(Qt::white);
    const QColor orange = palette::systemOrange();
    // Flashes white at steps 2, 6, 10 and so on, unless an agent waits.
    const QColor tip = running && !waiting && step % 4 == 2 ? white : accent;

    // Order matters: the dark face covers part of the head, and the eyes added next cover part of
    // the face.
    std::vector<WorkerCell> cells = {
        {{6, 1 + b, 2, 2}, light},   // antenna stem
        {{6, b, 2, 1}, tip},         // antenna tip
        {{3, 2 + b, 8, 6}, body},    // head, tall part
        {{2, 3 + b, 10, 4}, body},   // head, wide part
        {{1, 4 + b, 1, 3}, light},   // ears
        {{12, 4 + b, 1, 3}, light},  //
        {{3, 4 + b, 8, 3}, dark},    // face screen
    };
    if (eyesOpen) {
        cells.push_back({{4 + e, 4 + b, 1, 2}, white});
        cells.push_back({{8 + e, 4 + b, 1, 2}, white});
    } else {
        cells.push_back({{4, 5 + b, 2, 1}, body});
        cells.push_back({{8, 5 + b, 2, 1}, body});
    }
    if (!running) {
        cells.push_back({{4, 8, 2, 1}, light});  // feet
        cells.push_back({{8, 8, 2, 1}, light});
        if (a.waiting >= 1) {
            cells.push_back({{13, 1, 1, 3}, orange});  // exclamation mark
            cells.push_back({{13, 5, 1, 1}, orange});
        }
    } else {
        // The hands swap rows: left on 8 and right on 9 at even steps, the reverse at odd ones.
        cells.push_back({{3, 8 + k, 2, 1}, white});  // hands
        cells.push_back({{9, 9 - k, 2, 1}, white});
        cells.push_back({{2, 10, 10, 1}, light});  // keyboard
        // Drawn over the keyboard bar, at column 3 on even steps and column 9 on odd ones.
        cells.push_back({{3 + 6 * k, 10, 2, 1}, body});
        cells.push_back({{6, 10, 2, 1}, palette::violet()});
    }
    return cells;
}

void drawWorkerFrame(QPainter& painter, QSizeF canvas, const IslandActivity& activity, int step) {
    // A 21 × 18 canvas gives min(18 / 12, 21 / 14) = 1.5. Other proportions leave spare space at
    // the right or bottom.
    const double g = std::min(canvas.height() / kWorkerRows, canvas.width() / kWorkerColumns);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (const WorkerCell& cell : workerCells(activity, step)) {
        const QRect& r = cell.cells;
        painter.fillRect(QRectF(r.x() * g, r.y() * g, r.width() * g, r.height() * g), cell.colour);
    }
    painter.restore();
}

QImage renderWorkerFrame(const IslandActivity& activity, int step) {
    QImage image(kWorkerSize * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // Set before the painter opens, so drawing works in 21 × 18 units on the 42 × 36 pixels.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawWorkerFrame(painter, QSizeF(kWorkerSize), activity, step);
    return image;
}

}  // namespace korvane
