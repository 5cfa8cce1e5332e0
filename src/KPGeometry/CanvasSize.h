#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A size on the editor's canvas, in view points.
struct CanvasSize : detail::BasicSize<CanvasSize, ViewPt> {
    using BasicSize::BasicSize;
};

} // namespace kp
