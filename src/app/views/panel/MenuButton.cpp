#include "app/views/panel/MenuButton.h"

#include <QHBoxLayout>
#include <QMenu>

#include "app/views/common/MenuText.h"

namespace korvane {

MenuButton::MenuButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // As wide as its face when there is room; down to its face's minimum when there is not.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_menu = new QMenu(this);
    m_menu->setToolTipsVisible(true);
    m_content = new QHBoxLayout(this);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(5);
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
}

void MenuButton::setLabel(const QString& label, const QString& toolTip) {
    setAccessibleName(label);
    setToolTip(plainToolTip(toolTip));
}

QWidget* MenuButton::addToFace(QWidget* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_content->addWidget(label);
    return label;
}

QSize MenuButton::sizeHint() const {
    return m_content->sizeHint();
}

void MenuButton::paintEvent(QPaintEvent*) {
    // No chrome: the face is the labels.
}

}  // namespace korvane
