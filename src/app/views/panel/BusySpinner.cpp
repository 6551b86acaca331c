/*
 * Draws twelve strokes around the centre and moves the brightest one on twelve times a second, a
 * full turn each second, with a repeating timer started on show and cancelled on hide.
 */
#include "app/views/panel/BusySpinner.h"

#include <QPainter>

#include "app/views/common/Palette.h"

namespace korvane {

BusySpinner::BusySpinner(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler) {
    setFixedSize(16, 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_turning = m_scheduler.every(1.0 / 12, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_turning.cancel();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    for (int i = 0; i < 12; ++i) {
        // Distance of stroke i past m_step, as a fraction. With m_step 3, stroke 3 gets 0 and
        // opacity 1, stroke 4 gets 1/12 and about 0.94, and stroke 2 gets 11/12 and about 0.31.
        // The + 12 keeps the remainder from going negative.
        const double fade = ((i - m_step + 12) % 12) / 12.0;
        painter.setPen(QPen(palette::withOpacity(Qt::white, 0.25 + 0.75 * (1 - fade)), 1.6,
                            Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 30);
        painter.drawLine(QPointF(0, -4), QPointF(0, -7));
        painter.restore();
    }
}

}  // namespace korvane
