#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ScreenPoint.h"
#include "KPGeometry/ScreenSize.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A rectangle on the desktop in logical points (y downward), with the same rules as image rectangles:
// half-open containment, strict overlap, the zero rectangle when there is none.
struct ScreenRect : detail::BasicRect<ScreenRect, ScreenPoint, ScreenSize> {
    using BasicRect::BasicRect;
    // The normalised rectangle spanned by two corners.
    constexpr ScreenRect(ScreenPoint corner, ScreenPoint opposite) noexcept
        : ScreenRect(spanning(corner, opposite)) {}

    using BasicRect::center;
    using BasicRect::intersection;
    using BasicRect::intersects;
    using BasicRect::midX;
    using BasicRect::midY;
    using BasicRect::united;

    // The area shared with r, 0 unless the two overlap strictly.
    [[nodiscard]] constexpr double overlapArea(const ScreenRect& r) const noexcept {
        if (!intersects(r)) return 0.0;
        const ScreenRect shared = intersection(r);
        return shared.size.width.value * shared.size.height.value;
    }
};

void to_json(nlohmann::ordered_json& j, const ScreenRect& r);
void from_json(const nlohmann::ordered_json& j, ScreenRect& r);

} // namespace kp
