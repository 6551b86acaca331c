/*
 * Computes four bar rectangles inside a fixed 20 × 18 widget and fills each as a capsule with its
 * own left-to-right gradient. Painting takes its geometry from `bars()`, which reads only
 * constants, so the layout is the same on every call.
 */
#include "app/views/common/PulseMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/views/common/Palette.h"

namespace korvane {

namespace {

// Four bars and three gaps: 4 × 3 + 3 × 2.5 = 19.5. It must follow any change to kBar, kGap or the
// number of bars, or the row leaves the centre.
constexpr double kWidth = 19.5;
constexpr double kHeight = 18;
constexpr double kBar = 3;
constexpr double kGap = 2.5;
constexpr std::array<double, 4> kHeights = {8, 18, 12, 6};

}  // namespace

PulseMark::PulseMark(QWidget* parent) : QWidget(parent) {
    // 19.5 wide: the widget rounds up and the bars sit centred in it.
    setFixedSize(20, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

std::array<QRectF, 4> PulseMark::bars() {
    std::array<QRectF, 4> rects;
    const double left = (20 - kWidth) / 2;
    for (size_t i = 0; i < rects.size(); ++i) {
        const double x = left + static_cast<double>(i) * (kBar + kGap);
        // The first bar lands at x = 0.25, y = (18 - 8) / 2 = 5; the last one ends at x = 19.75.
        rects[i] = QRectF(x, (kHeight - kHeights[i]) / 2, kBar, kHeights[i]);
    }
    return rects;
}

void PulseMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const QRectF& bar : bars()) {
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        gradient.setColorAt(0, palette::mint());
        gradient.setColorAt(1, palette::violet());
        QPainterPath capsule;
        capsule.addRoundedRect(bar, kBar / 2, kBar / 2);
        painter.fillPath(capsule, gradient);
    }
}

}  // namespace korvane
