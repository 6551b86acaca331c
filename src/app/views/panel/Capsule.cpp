#include "app/views/panel/Capsule.h"

#include <QHBoxLayout>
#include <QPainter>

namespace korvane {

Capsule::Capsule(const QColor& fill, QMargins insets, int spacing, QWidget* parent)
    : QAbstractButton(parent), m_fill(fill) {
    setFocusPolicy(Qt::NoFocus);
    m_content = new QHBoxLayout(this);
    m_content->setContentsMargins(insets);
    m_content->setSpacing(spacing);
    // As wide as its labels when there is room; down to their minimum when there is not.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

QWidget* Capsule::addToFace(QWidget* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_content->addWidget(label);
    return label;
}

QSize Capsule::sizeHint() const {
    return m_content->sizeHint();
}

void Capsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    const QRectF face = rect();
    const double radius = face.height() / 2;
    painter.drawRoundedRect(face, radius, radius);
}

}  // namespace korvane
