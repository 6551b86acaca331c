/*
 * Keeps Fusion for most drawing and replaces the scroll bars and the check marks of menus.
 * subControlRect computes the scroll bar's geometry from the range, page step and position, and
 * drawComplexControl takes its handle from there, so the painted bar follows the same numbers as
 * the part that is grabbed. Whatever is not handled here goes on to the proxied style.
 */
#include "app/views/common/DarkStyle.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>

namespace korvane {

namespace {

constexpr int kMinimumHandle = 24;
constexpr double kHandle = 4;
constexpr double kHandleHovered = 6;
constexpr double kEdgeGap = 2;

}  // namespace

// QProxyStyle takes ownership of the style it is given.
DarkStyle::DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int DarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returned) const {
    // Transient bars lie over the viewport instead of beside it.
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

int DarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return kScrollerWidth;
    if (metric == PM_ScrollBarSliderMin) return kMinimumHandle;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect DarkStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                SubControl part, const QWidget* widget) const {
    // The cast gives null for an option of another type, and such calls go to the base style.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, part, widget);
    // The whole strip is the track: no arrow buttons at its ends.
    const QRect strip = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? strip.height() : strip.width();
    // Widened first, because the difference of two ints, and the product of length and page step
    // below, can overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    // The handle's share of the strip is the page's share of the whole content: with a length of
    // 200, a range of 300 and a page of 100 it is 200 * 100 / 400 = 50. With no range it keeps the
    // full length.
    if (range > 0)
        handle = static_cast<int>(qint64(length) * bar->pageStep / (range + bar->pageStep));
    // The inner min keeps the lower bound from passing the upper one, which std::clamp does not
    // allow: a strip of 10 gets a handle of 10, not 24.
    handle = std::clamp(handle, std::min(kMinimumHandle, length), length);
    // The handle travels over the length left beside it. With a strip of 200 and a handle of 50,
    // position 150 in 0 to 300 maps to 75 of 150.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - handle, bar->upsideDown);
    const auto span = [&](int from, int size) {
        return vertical ? QRect(strip.x(), strip.y() + from, strip.width(), size)
                        : QRect(strip.x() + from, strip.y(), size, strip.height());
    };
    // The two page areas and the handle cover the strip without gaps or overlap: in that example 0
    // to 75, 75 to 125 and 125 to 200.
    switch (part) {
        case SC_ScrollBarGroove:
            return strip;
        case SC_ScrollBarSlider:
            return span(start, handle);
        case SC_ScrollBarSubPage:
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + handle, length - start - handle);
        // Arrow buttons and other parts get an empty rectangle, so they take no room.
        default:
            return {};
    }
}

void DarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // With nothing to scroll the handle would fill the strip, so no bar is painted.
    if (bar->maximum <= bar->minimum) return;
    const bool vertical = bar->orientation == Qt::Vertical;
    // Being pressed counts as hovered, so the bar stays thick during a drag even when the pointer
    // leaves it.
    const bool hovered = (bar->activeSubControls & SC_ScrollBarSlider) ||
                         (bar->state & State_Sunken) || (bar->state & State_MouseOver);
    const double thickness = hovered ? kHandleHovered : kHandle;
    QRectF handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    // A thin bar along the trailing edge, a little off it, with round ends.
    if (vertical) {
        // setLeft moves the left edge alone and so changes the width, which is why the width is
        // set after it. The horizontal branch does the same with top and height.
        handle.setLeft(handle.right() + 1 - kEdgeGap - thickness);
        handle.setWidth(thickness);
        // Shortens only what is painted, a handle of 50 to 46; the area that can be grabbed keeps
        // its full length.
        handle.adjust(0, kEdgeGap, 0, -kEdgeGap);
    } else {
        handle.setTop(handle.bottom() + 1 - kEdgeGap - thickness);
        handle.setHeight(thickness);
        handle.adjust(kEdgeGap, 0, -kEdgeGap, 0);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, hovered ? 110 : 60));
    painter->drawRoundedRect(handle, thickness / 2, thickness / 2);
    painter->restore();
}

void DarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    // A menu's on/off entry: a tick while on, no empty box while off.
    if (element == PE_IndicatorCheckBox && qobject_cast<const QMenu*>(widget)) {
        if (!(option->state & State_On)) return;
        const QRectF box = option->rect;
        QPainterPath tick;
        // The corners are fractions of the box, so the tick scales with it: in a 20 × 20 box it
        // runs from (4, 10.4) down to (8.4, 14.8) and up to (16.4, 5.6).
        tick.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
        tick.lineTo(box.left() + box.width() * 0.82, box.top() + box.height() * 0.28);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The tick takes the palette's text colour for the row's state, so it stays readable on
        // the highlight and dims with a disabled entry.
        const QPalette::ColorRole role =
            (option->state & State_Selected) ? QPalette::HighlightedText : QPalette::ButtonText;
        const QPalette::ColorGroup group =
            (option->state & State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        painter->setPen(QPen(option->palette.color(group, role), 1.6, Qt::SolidLine, Qt::RoundCap,
                             Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace korvane
