#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageSize.h"
#include "KPGeometry/ImageVector.h"
#include "KPGeometry/detail/RectRules.h"

#include <QRectF>

#include <cmath>
#include <ranges>
#include <string>

namespace kp {

// A rectangle in image space. Not normalised: a negative size stays negative (only the two-corner
// constructor normalises). Containment is half-open, overlap is strict.
struct ImageRect {
    ImagePoint origin;
    ImageSize size;

    constexpr ImageRect() noexcept = default;
    constexpr ImageRect(ImagePoint origin, ImageSize size) noexcept : origin(origin), size(size) {}
    constexpr ImageRect(ImagePx x, ImagePx y, ImagePx width, ImagePx height) noexcept
        : origin(x, y), size(width, height) {}
    constexpr explicit ImageRect(ImageSize size) noexcept : size(size) {}
    // The normalised rectangle spanned by two corners.
    constexpr ImageRect(ImagePoint corner, ImagePoint opposite) noexcept
        : ImageRect(detail::rectSpanning<ImageRect>(corner, opposite)) {}
    constexpr explicit ImageRect(const QRectF& r) noexcept : origin(r.x(), r.y()), size(r.width(), r.height()) {}

    static const ImageRect zero;

    [[nodiscard]] constexpr QRectF toQRectF() const noexcept {
        return {origin.x.value, origin.y.value, size.width.value, size.height.value};
    }

    [[nodiscard]] constexpr ImagePx minX() const noexcept { return origin.x; }
    [[nodiscard]] constexpr ImagePx minY() const noexcept { return origin.y; }
    [[nodiscard]] constexpr ImagePx maxX() const noexcept { return origin.x + size.width; }
    [[nodiscard]] constexpr ImagePx maxY() const noexcept { return origin.y + size.height; }
    [[nodiscard]] constexpr ImagePx midX() const noexcept { return origin.x + size.width * 0.5; }
    [[nodiscard]] constexpr ImagePx midY() const noexcept { return origin.y + size.height * 0.5; }
    [[nodiscard]] constexpr ImagePx width() const noexcept { return size.width; }
    [[nodiscard]] constexpr ImagePx height() const noexcept { return size.height; }
    [[nodiscard]] constexpr ImagePoint center() const noexcept { return {midX(), midY()}; }
    [[nodiscard]] constexpr bool isEmpty() const noexcept { return size.isEmpty(); }

    [[nodiscard]] constexpr bool contains(ImagePoint p) const noexcept { return detail::rectContains(*this, p); }
    [[nodiscard]] constexpr ImageRect insetBy(ImagePx d) const noexcept { return detail::rectInset(*this, d); }
    [[nodiscard]] constexpr ImageRect outsetBy(ImagePx d) const noexcept { return detail::rectInset(*this, -d); }
    [[nodiscard]] constexpr ImageRect offsetBy(ImageVector v) const noexcept { return {origin + v, size}; }
    [[nodiscard]] constexpr bool intersects(const ImageRect& r) const noexcept {
        return detail::rectIntersects(*this, r);
    }
    // The zero rectangle (not a degenerate one at the contact) when the two do not overlap strictly.
    [[nodiscard]] constexpr ImageRect intersection(const ImageRect& r) const noexcept {
        return detail::rectIntersection(*this, r);
    }
    [[nodiscard]] constexpr ImageRect clamped(const ImageRect& bounds) const noexcept { return intersection(bounds); }
    // An empty receiver yields r unchanged (even an empty r); an empty r yields the receiver.
    [[nodiscard]] constexpr ImageRect united(const ImageRect& r) const noexcept { return detail::rectUnion(*this, r); }
    [[nodiscard]] constexpr ImageRect integralOutward() const noexcept {
        const double x = std::floor(minX().value);
        const double y = std::floor(minY().value);
        return {x, y, std::ceil(maxX().value) - x, std::ceil(maxY().value) - y};
    }
    // "[(10px, 20px) 300px×200px]"
    [[nodiscard]] std::string description() const { return detail::describeRect(*this); }

    friend constexpr bool operator==(const ImageRect&, const ImageRect&) noexcept = default;
};

inline constexpr ImageRect ImageRect::zero{};

// The union of a sequence of rectangles, folded from the zero rectangle: empty elements are skipped
// once a non-empty one has been seen, and a sequence of only empty rectangles gives its last element.
template <std::ranges::input_range Range>
[[nodiscard]] constexpr auto unioned(Range&& rects) {
    std::ranges::range_value_t<Range> acc{};
    for (const auto& r : rects) acc = acc.united(r);
    return acc;
}

void to_json(nlohmann::ordered_json& j, const ImageRect& r);
void from_json(const nlohmann::ordered_json& j, ImageRect& r);

} // namespace kp

template <>
struct std::hash<kp::ImageRect> {
    std::size_t operator()(const kp::ImageRect& r) const noexcept { return kp::detail::hashAll(r.origin, r.size); }
};
