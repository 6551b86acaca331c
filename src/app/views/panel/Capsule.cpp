#include "app/views/panel/Capsule.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>

namespace korvane {

namespace {

// A capsule read as one element: a text with no children.
class OneElement final : public QAccessibleWidget {
  public:
    explicit OneElement(QWidget* capsule) : QAccessibleWidget(capsule, QAccessible::StaticText) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* oneElementFactory(const QString&, QObject* object) {
    // The class carries no meta-object of its own, so the class name cannot tell it apart.
    auto* capsule = dynamic_cast<Capsule*>(object);
    if (capsule && capsule->isOneElement()) return new OneElement(capsule);
    return nullptr;
}

}  // namespace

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

void Capsule::makeOneElement() {
    static const bool installed = [] {
        QAccessible::installFactory(oneElementFactory);
        return true;
    }();
    (void)installed;
    m_oneElement = true;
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
