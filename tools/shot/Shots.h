#pragma once
// What korvane-shot renders: one function per view name, each in its own file beside this one
// and registered by a static `ShotRegistration`, so a view's pictures live with its scenarios'
// reading and adding a view touches no other file. A function reads its scenario (the whole
// JSON object, its "view" included) and returns the picture at device pixel ratio 2, or nothing
// when the scenario cannot be rendered. Runs on the main thread of the offscreen application.

#include <QImage>
#include <QMargins>
#include <QSize>
#include <functional>
#include <optional>
#include <string>

#include "core/Json.h"

class QWidget;

namespace korvane::shots {

inline constexpr double kRatio = 2;
inline constexpr int kPad = 6;

using Shot = std::function<std::optional<QImage>(const Json& scenario)>;

struct ShotRegistration {
    ShotRegistration(const char* view, Shot shot);
};

// The registered function of a view name, if any.
const Shot* find(const std::string& view);

// A picture of `points` at the ratio, filled with the panel's surface colour.
QImage canvas(QSize points);
// `widget` and its children drawn on a canvas of its size grown by `margins`.
QImage picture(QWidget& widget, QMargins margins = {});

}  // namespace korvane::shots
