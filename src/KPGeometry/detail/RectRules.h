#pragma once

// The rectangle rules every coordinate space shares: half-open containment, strict overlap, the zero
// rectangle for disjoint intersections and a union that ignores an empty operand. Each rectangle type
// exposes the operations its space offers on top of these.

#include <string>

namespace kp::detail {

template <class R>
[[nodiscard]] constexpr bool sizeIsEmpty(const R& s) noexcept {
    return !(s.width > 0.0 && s.height > 0.0);
}

// Comparisons with NaN are false, so a NaN anywhere makes the point not contained.
template <class R, class P>
[[nodiscard]] constexpr bool rectContains(const R& r, const P& p) noexcept {
    return r.minX() <= p.x && p.x < r.maxX() && r.minY() <= p.y && p.y < r.maxY();
}

template <class R>
[[nodiscard]] constexpr bool rectIntersects(const R& a, const R& b) noexcept {
    return b.minX() < a.maxX() && a.minX() < b.maxX() && b.minY() < a.maxY() && a.minY() < b.maxY();
}

template <class R>
[[nodiscard]] constexpr R rectIntersection(const R& a, const R& b) noexcept {
    const auto loX = max(a.minX(), b.minX());
    const auto loY = max(a.minY(), b.minY());
    const auto hiX = min(a.maxX(), b.maxX());
    const auto hiY = min(a.maxY(), b.maxY());
    if (loX < hiX && loY < hiY) return R(loX, loY, hiX - loX, hiY - loY);
    return R{};
}

template <class R>
[[nodiscard]] constexpr R rectUnion(const R& a, const R& b) noexcept {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const auto loX = min(a.minX(), b.minX());
    const auto loY = min(a.minY(), b.minY());
    return R(loX, loY, max(a.maxX(), b.maxX()) - loX, max(a.maxY(), b.maxY()) - loY);
}

template <class R, class P>
[[nodiscard]] constexpr R rectSpanning(const P& corner, const P& opposite) noexcept {
    const auto loX = min(corner.x, opposite.x);
    const auto loY = min(corner.y, opposite.y);
    return R(loX, loY, max(corner.x, opposite.x) - loX, max(corner.y, opposite.y) - loY);
}

template <class R, class L>
[[nodiscard]] constexpr R rectInset(const R& r, L d) noexcept {
    return R(r.origin.x + d, r.origin.y + d, r.size.width - d * 2.0, r.size.height - d * 2.0);
}

// "(x, y)", "w×h" and "[(x, y) w×h]", each number with its unit's description.
template <class P>
[[nodiscard]] std::string describePoint(const P& p) {
    return "(" + p.x.description() + ", " + p.y.description() + ")";
}
template <class S>
[[nodiscard]] std::string describeSize(const S& s) {
    return s.width.description() + "\u00D7" + s.height.description();
}
template <class R>
[[nodiscard]] std::string describeRect(const R& r) {
    return "[" + describePoint(r.origin) + " " + describeSize(r.size) + "]";
}

} // namespace kp::detail
