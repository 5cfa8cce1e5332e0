#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A global desktop position in logical points, y downward from the top of the union of all displays.
struct ScreenPoint : detail::BasicPoint<ScreenPoint, LogicalPt> {
    using BasicPoint::BasicPoint;
};

void to_json(nlohmann::ordered_json& j, const ScreenPoint& p);
void from_json(const nlohmann::ordered_json& j, ScreenPoint& p);

} // namespace kp
