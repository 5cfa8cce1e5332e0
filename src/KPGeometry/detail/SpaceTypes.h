#pragma once

// The shapes every coordinate space shares: a point (x, y), a size (width, height) and a rectangle
// (origin, size), parameterised by the space's length type. Each space's own type derives from these
// (CRTP, so results carry the space's type) and publishes the operations that space offers; the
// rectangle rules live here once: half-open containment, strict overlap, the zero rectangle for an
// intersection without overlap, and a union that ignores an empty operand.

#include "KPGeometry/GeometricScalar.h"
#include "KPGeometry/detail/Hashing.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <concepts>
#include <cstddef>
#include <ranges>
#include <string>

namespace kp::detail {

// The space types that std::hash handles field by field (through hashValue()).
template <class T>
concept HashedBySpaceFields = T::hashesBySpaceFields;

template <class Self, GeometricScalar L> struct BasicPoint {
    static constexpr bool hashesBySpaceFields = true;

    using Length = L;

    L x;
    L y;

    constexpr BasicPoint() noexcept = default;
    constexpr BasicPoint(L x, L y) noexcept : x(x), y(y) {}
    constexpr explicit BasicPoint(const QPointF& p) noexcept : x(p.x()), y(p.y()) {}

    static const Self zero;

    [[nodiscard]] constexpr QPointF toQPointF() const noexcept { return {x.value, y.value}; }
    // "(12px, 3.5px)"
    [[nodiscard]] std::string description() const {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary string.
        std::string text = "(";
        text += x.description();
        text += ", ";
        text += y.description();
        text += ")";
        return text;
    }
    [[nodiscard]] std::size_t hashValue() const noexcept { return hashAll(x, y); }

    friend constexpr bool operator==(const BasicPoint&, const BasicPoint&) noexcept = default;
};
template <class Self, GeometricScalar L> inline constexpr Self BasicPoint<Self, L>::zero{};

template <class Self, GeometricScalar L> struct BasicSize {
    static constexpr bool hashesBySpaceFields = true;

    using Length = L;

    L width;
    L height;

    constexpr BasicSize() noexcept = default;
    constexpr BasicSize(L width, L height) noexcept : width(width), height(height) {}

    static const Self zero;

    [[nodiscard]] constexpr QSizeF toQSizeF() const noexcept { return {width.value, height.value}; }
    // True unless both sides are greater than 0 (a NaN side makes it empty).
    [[nodiscard]] constexpr bool isEmpty() const noexcept { return !(width > 0.0 && height > 0.0); }
    // "1280px×800px"
    [[nodiscard]] std::string description() const {
        return width.description() + "\u00D7" + height.description();
    }
    [[nodiscard]] std::size_t hashValue() const noexcept { return hashAll(width, height); }

    friend constexpr bool operator==(const BasicSize&, const BasicSize&) noexcept = default;
};
template <class Self, GeometricScalar L> inline constexpr Self BasicSize<Self, L>::zero{};

// A rectangle, not normalised: a negative size stays negative. The protected operations are offered
// only by the spaces that publish them with a using-declaration.
template <class Self, class Point, class Size> struct BasicRect {
    static constexpr bool hashesBySpaceFields = true;

    using Length = typename Point::Length;

    Point origin;
    Size size;

    constexpr BasicRect() noexcept = default;
    constexpr BasicRect(Point origin, Size size) noexcept : origin(origin), size(size) {}
    constexpr BasicRect(Length x, Length y, Length width, Length height) noexcept
        : origin(x, y), size(width, height) {}
    constexpr explicit BasicRect(const QRectF& r) noexcept
        : origin(r.x(), r.y()), size(r.width(), r.height()) {}

    static const Self zero;

    [[nodiscard]] constexpr QRectF toQRectF() const noexcept {
        return {origin.x.value, origin.y.value, size.width.value, size.height.value};
    }

    [[nodiscard]] constexpr Length minX() const noexcept { return origin.x; }
    [[nodiscard]] constexpr Length minY() const noexcept { return origin.y; }
    [[nodiscard]] constexpr Length maxX() const noexcept { return origin.x + size.width; }
    [[nodiscard]] constexpr Length maxY() const noexcept { return origin.y + size.height; }
    [[nodiscard]] constexpr Length width() const noexcept { return size.width; }
    [[nodiscard]] constexpr Length height() const noexcept { return size.height; }
    [[nodiscard]] constexpr bool isEmpty() const noexcept { return size.isEmpty(); }

    // Half-open: the right and bottom edges are outside; any NaN makes the point not contained.
    [[nodiscard]] constexpr bool contains(Point p) const noexcept {
        return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY();
    }

    // "[(10px, 20px) 300px×200px]"
    [[nodiscard]] std::string description() const {
        std::string text = "[";
        text += origin.description();
        text += " ";
        text += size.description();
        text += "]";
        return text;
    }
    [[nodiscard]] std::size_t hashValue() const noexcept { return hashAll(origin, size); }

    friend constexpr bool operator==(const BasicRect&, const BasicRect&) noexcept = default;

protected:
    // The normalised rectangle spanned by two corners.
    [[nodiscard]] static constexpr Self spanning(Point corner, Point opposite) noexcept {
        const Length loX = min(corner.x, opposite.x);
        const Length loY = min(corner.y, opposite.y);
        return Self(loX, loY, max(corner.x, opposite.x) - loX, max(corner.y, opposite.y) - loY);
    }

    [[nodiscard]] constexpr Length midX() const noexcept { return origin.x + size.width * 0.5; }
    [[nodiscard]] constexpr Length midY() const noexcept { return origin.y + size.height * 0.5; }
    [[nodiscard]] constexpr Point center() const noexcept { return {midX(), midY()}; }

    [[nodiscard]] constexpr Self insetBy(Length d) const noexcept {
        return Self(origin.x + d, origin.y + d, size.width - d * 2.0, size.height - d * 2.0);
    }
    [[nodiscard]] constexpr Self outsetBy(Length d) const noexcept {
        return Self(origin.x - d, origin.y - d, size.width + d * 2.0, size.height + d * 2.0);
    }

    // Strict overlap; emptiness is not tested separately.
    [[nodiscard]] constexpr bool intersects(const Self& r) const noexcept {
        return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
    }
    // The zero rectangle, not a degenerate one at the contact, when the two do not overlap strictly.
    [[nodiscard]] constexpr Self intersection(const Self& r) const noexcept {
        const Length loX = max(minX(), r.minX());
        const Length loY = max(minY(), r.minY());
        const Length hiX = min(maxX(), r.maxX());
        const Length hiY = min(maxY(), r.maxY());
        if (loX < hiX && loY < hiY) return Self(loX, loY, hiX - loX, hiY - loY);
        return Self{};
    }
    // An empty receiver yields r unchanged (even an empty r); an empty r yields the receiver.
    [[nodiscard]] constexpr Self united(const Self& r) const noexcept {
        if (isEmpty()) return r;
        if (r.isEmpty()) return self();
        const Length loX = min(minX(), r.minX());
        const Length loY = min(minY(), r.minY());
        return Self(loX, loY, max(maxX(), r.maxX()) - loX, max(maxY(), r.maxY()) - loY);
    }

private:
    constexpr const Self& self() const noexcept { return static_cast<const Self&>(*this); }
};
template <class Self, class Point, class Size> inline constexpr Self BasicRect<Self, Point, Size>::zero{};

} // namespace kp::detail

namespace kp {

// The union of a sequence of rectangles (of any space), folded from the zero rectangle: empty elements
// are skipped once a non-empty one has been seen, and only empty ones give the last of them.
template <std::ranges::input_range Range> [[nodiscard]] constexpr auto unioned(Range&& rects) {
    std::ranges::range_value_t<Range> acc{};
    for (const auto& r : rects)
        acc = acc.united(r);
    return acc;
}

} // namespace kp

template <class T>
requires kp::detail::HashedBySpaceFields<T>
struct std::hash<T> {
    std::size_t operator()(const T& v) const noexcept { return v.hashValue(); }
};
