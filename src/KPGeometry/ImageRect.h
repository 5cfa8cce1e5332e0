#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageSize.h"
#include "KPGeometry/ImageVector.h"
#include "KPGeometry/detail/SpaceTypes.h"

#include <cmath>

namespace kp {

// A rectangle in image space. Not normalised: a negative size stays negative (only the two-corner
// constructor normalises). Containment is half-open, overlap is strict.
struct ImageRect : detail::BasicRect<ImageRect, ImagePoint, ImageSize> {
    using BasicRect::BasicRect;
    constexpr explicit ImageRect(ImageSize size) noexcept : BasicRect(ImagePoint::zero, size) {}
    // The normalised rectangle spanned by two corners.
    constexpr ImageRect(ImagePoint corner, ImagePoint opposite) noexcept
        : ImageRect(spanning(corner, opposite)) {}

    using BasicRect::center;
    using BasicRect::insetBy;
    using BasicRect::intersection;
    using BasicRect::intersects;
    using BasicRect::midX;
    using BasicRect::midY;
    using BasicRect::outsetBy;
    using BasicRect::united;

    [[nodiscard]] constexpr ImageRect offsetBy(ImageVector v) const noexcept { return {origin + v, size}; }
    // Exactly the intersection with the bounds.
    [[nodiscard]] constexpr ImageRect clamped(const ImageRect& bounds) const noexcept {
        return intersection(bounds);
    }
    [[nodiscard]] constexpr ImageRect integralOutward() const noexcept {
        const double x = std::floor(minX().value);
        const double y = std::floor(minY().value);
        return {x, y, std::ceil(maxX().value) - x, std::ceil(maxY().value) - y};
    }
};

void to_json(nlohmann::ordered_json& j, const ImageRect& r);
void from_json(const nlohmann::ordered_json& j, ImageRect& r);

} // namespace kp
