#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ImageVector.h"
#include "KPGeometry/detail/RectRules.h"

#include <QPointF>

#include <cmath>
#include <string>

namespace kp {

// A position in image space: pixels from the image's top-left corner, y downward.
struct ImagePoint {
    ImagePx x;
    ImagePx y;

    constexpr ImagePoint() noexcept = default;
    constexpr ImagePoint(ImagePx x, ImagePx y) noexcept : x(x), y(y) {}
    constexpr explicit ImagePoint(const QPointF& p) noexcept : x(p.x()), y(p.y()) {}

    static const ImagePoint zero;

    [[nodiscard]] constexpr QPointF toQPointF() const noexcept { return {x.value, y.value}; }
    [[nodiscard]] constexpr ImagePx distance(ImagePoint to) const noexcept { return (to - *this).length(); }
    [[nodiscard]] constexpr ImagePoint rounded() const noexcept { return {x.rounded(), y.rounded()}; }
    // "(12px, 3.5px)"
    [[nodiscard]] std::string description() const { return detail::describePoint(*this); }

    friend constexpr ImagePoint operator+(ImagePoint p, ImageVector v) noexcept { return {p.x + v.dx, p.y + v.dy}; }
    friend constexpr ImagePoint operator-(ImagePoint p, ImageVector v) noexcept { return {p.x - v.dx, p.y - v.dy}; }
    friend constexpr ImageVector operator-(ImagePoint p, ImagePoint q) noexcept { return {p.x - q.x, p.y - q.y}; }
    friend constexpr bool operator==(const ImagePoint&, const ImagePoint&) noexcept = default;
};

inline constexpr ImagePoint ImagePoint::zero{};

void to_json(nlohmann::ordered_json& j, const ImagePoint& p);
void from_json(const nlohmann::ordered_json& j, ImagePoint& p);

} // namespace kp

template <>
struct std::hash<kp::ImagePoint> {
    std::size_t operator()(const kp::ImagePoint& p) const noexcept { return kp::detail::hashAll(p.x, p.y); }
};
