/*
 * Turns a checkable Qt button into a hand-painted switch. Qt keeps the checked state; a user's
 * click passes it to the action, while setOn() changes it silently, and paintEvent() draws
 * whatever the state is.
 */
#include "app/views/tabs/ToggleSwitch.h"

#include <QPainter>

#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"

namespace korvane {

ToggleSwitch::ToggleSwitch(const QString& label, std::function<void(bool)> action, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)) {
    // A checkable button flips before it emits clicked, so the action receives the new state.
    setCheckable(true);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setLabel(label);
    // `clicked` comes only from the user, never from setChecked.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        if (m_action) m_action(checked);
    });
}

void ToggleSwitch::setOn(bool on) {
    if (on != isChecked()) setChecked(on);
}

void ToggleSwitch::setLabel(const QString& label, const QString& tooltip) {
    setAccessibleName(label);
    setToolTip(plainToolTip(tooltip));
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 30 by 18 the track is 29 by 17 and the knob 14 across. Its left edge is at 0.5 + 1.5 = 2
    // when off and at 29.5 - 1.5 - 14 = 14 when on.
    const QRectF track(0.5, 0.5, width() - 1.0, height() - 1.0);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? palette::violet() : palette::withOpacity(Qt::white, 0.2));
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(isDown() ? QColor(230, 230, 230) : QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

}  // namespace korvane
