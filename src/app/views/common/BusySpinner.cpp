/*
 * Draws twelve spokes whose brightness falls with their distance behind a step counter, which a
 * timer advances between the show and hide events.
 */
#include "app/views/common/BusySpinner.h"

#include <QPainter>

namespace korvane {

BusySpinner::BusySpinner(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler) {
    setFixedSize(sizeHint());
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The step is not reset, so a spinner shown again goes on from where it stopped.
    m_timer = m_scheduler.every(1.0 / 12, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void BusySpinner::hideEvent(QHideEvent* event) {
    m_timer.cancel();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. At step 3, spoke 3 has age 0 and
        // alpha 230, while spoke 4 has age 11 and alpha 54.
        const int age = (m_step - i + 12) % 12;
        QPen pen(QColor(255, 255, 255, 230 - age * 16));
        pen.setWidthF(1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.95));
        painter.restore();
    }
}

}  // namespace korvane
