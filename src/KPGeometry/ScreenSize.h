#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A size on the desktop in logical points.
struct ScreenSize : detail::BasicSize<ScreenSize, LogicalPt> {
    using BasicSize::BasicSize;
};

void to_json(nlohmann::ordered_json& j, const ScreenSize& s);
void from_json(const nlohmann::ordered_json& j, ScreenSize& s);

} // namespace kp
