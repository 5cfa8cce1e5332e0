#pragma once

#include "KPGeometry/CanvasPoint.h"
#include "KPGeometry/CanvasSize.h"
#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A rectangle on the editor's canvas, in view points; containment is half-open.
struct CanvasRect : detail::BasicRect<CanvasRect, CanvasPoint, CanvasSize> {
    using BasicRect::BasicRect;

    using BasicRect::insetBy;
    using BasicRect::outsetBy;
};

} // namespace kp
