/*
 * Supplies the displacement half of image-space arithmetic: ImagePoint subtraction produces these
 * values and ImagePoint addition consumes them. Vectors add, negate and scale component by
 * component, each result being a new value in pixels.
 */
#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/detail/Hashing.h"

#include <cmath>
#include <string>

namespace kp {

// A displacement in image space (pixels, y downward).
struct ImageVector {
    ImagePx dx;
    ImagePx dy;

    constexpr ImageVector() noexcept = default;
    constexpr ImageVector(ImagePx dx, ImagePx dy) noexcept : dx(dx), dy(dy) {}

    static const ImageVector zero;

    // Euclidean length, never negative: (3, -4) gives sqrt(16 + 9) = 5.
    [[nodiscard]] constexpr ImagePx length() const noexcept {
        return std::sqrt(dy.value * dy.value + dx.value * dx.value);
    }
    [[nodiscard]] constexpr ImageVector rounded() const noexcept { return {dx.rounded(), dy.rounded()}; }
    // "→(4px, -2px)"
    [[nodiscard]] std::string description() const {
        return "\u2192(" + dx.description() + ", " + dy.description() + ")";
    }

    friend constexpr ImageVector operator+(ImageVector a, ImageVector b) noexcept {
        return {a.dx + b.dx, a.dy + b.dy};
    }
    friend constexpr ImageVector operator-(ImageVector a, ImageVector b) noexcept {
        return {a.dx - b.dx, a.dy - b.dy};
    }
    friend constexpr ImageVector operator-(ImageVector a) noexcept { return {-a.dx, -a.dy}; }
    friend constexpr ImageVector operator*(ImageVector a, double d) noexcept { return {a.dx * d, a.dy * d}; }
    friend constexpr bool operator==(const ImageVector&, const ImageVector&) noexcept = default;
};

// Defined out here because the type is still incomplete inside its own body, where a constexpr
// member of that type cannot be initialised.
inline constexpr ImageVector ImageVector::zero{};

void to_json(nlohmann::ordered_json& j, const ImageVector& v);
void from_json(const nlohmann::ordered_json& j, ImageVector& v);

} // namespace kp

// The generic std::hash for space types requires hashesBySpaceFields, which this struct does not
// declare, so it needs its own specialisation.
template <> struct std::hash<kp::ImageVector> {
    std::size_t operator()(const kp::ImageVector& v) const noexcept {
        return kp::detail::hashAll(v.dx, v.dy);
    }
};
