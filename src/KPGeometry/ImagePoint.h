/*
 * Separates positions from displacements in image-space arithmetic: subtracting two points gives
 * an ImageVector, and only a vector can be added to or taken from a point. Distance builds on that
 * subtraction.
 */
#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ImageVector.h"
#include "KPGeometry/detail/SpaceTypes.h"

namespace kp {

// A position in image space: pixels from the image's top-left corner, y downward.
struct ImagePoint : detail::BasicPoint<ImagePoint, ImagePx> {
    using BasicPoint::BasicPoint;

    // The components are squared in length(), so the order of the points does not matter: (2, 1)
    // to (5, 5) gives (3, 4) and thus 5.
    [[nodiscard]] constexpr ImagePx distance(ImagePoint to) const noexcept { return (to - *this).length(); }
    [[nodiscard]] constexpr ImagePoint rounded() const noexcept { return {x.rounded(), y.rounded()}; }

    friend constexpr ImagePoint operator+(ImagePoint p, ImageVector v) noexcept {
        return {p.x + v.dx, p.y + v.dy};
    }
    friend constexpr ImagePoint operator-(ImagePoint p, ImageVector v) noexcept {
        return {p.x - v.dx, p.y - v.dy};
    }
    friend constexpr ImageVector operator-(ImagePoint p, ImagePoint q) noexcept {
        return {p.x - q.x, p.y - q.y};
    }
};

void to_json(nlohmann::ordered_json& j, const ImagePoint& p);
void from_json(const nlohmann::ordered_json& j, ImagePoint& p);

} // namespace kp
