#pragma once
// Global screen points (y downward) against root-window pixels, display by display.

#include "KPGeometry/ScreenPoint.h"

#include <QPoint>

#include <optional>

namespace kp::X11PointMapping {

// None when the point lies on no display.
std::optional<QPoint> toNative(ScreenPoint point);
std::optional<ScreenPoint> fromNative(QPoint native);

} // namespace kp::X11PointMapping
