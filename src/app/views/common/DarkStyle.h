#pragma once
// The app's widget style: Fusion, with two things drawn the quiet way the panel wants.
// Scroll bars are thin handles laid over their content's trailing edge (the content keeps its
// full width), with no arrows and no track; they widen a little under the pointer. Menu
// entries that switch on and off show a tick while on and nothing while off. The application
// owns the style once `QApplication::setStyle` took it; main thread only.

#include <QProxyStyle>

namespace korvane {

class DarkStyle final : public QProxyStyle {
  public:
    // A scroll bar's width: the strip of content it lies over.
    static constexpr int kScrollerWidth = 8;

    DarkStyle();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

}  // namespace korvane
