#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A position on the editor's canvas, in view points.
struct CanvasPoint : detail::BasicPoint<CanvasPoint, ViewPt> {
    using BasicPoint::BasicPoint;
};

} // namespace kp
