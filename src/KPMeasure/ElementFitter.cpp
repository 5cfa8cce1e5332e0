/*
 * Snaps a rectangle to its surroundings by looking for a brightness step beyond each of its four
 * sides. The fit runs one scan per side, left and right along the centre row, top and bottom along
 * the centre column, and joins the results into a new rectangle. All four scans start from the
 * input rectangle, so none depends on what another found.
 */
#include "KPMeasure/ElementFitter.h"

#include <cmath>

namespace kp {

std::optional<std::int64_t> ElementFitter::scanEdge(const Scan& scan, const PixelBuffer& buffer,
                                                    float threshold) {
    const bool horizontal = scan.axis == Axis::horizontal;
    const std::int64_t n = horizontal ? buffer.width() : buffer.height();
    // A right or bottom side flush with the buffer's border starts at n, so it stays put.
    if (!scan.start || *scan.start < 0 || *scan.start >= n) return std::nullopt;
    // A fixed coordinate outside the buffer reads as luma 0 throughout, so such a scan finds no edge.
    const std::int64_t fixed = scan.fixed.value_or(-1);
    const auto lumaAt = [&](std::int64_t i) {
        return horizontal ? buffer.luma(i, fixed) : buffer.luma(fixed, i);
    };

    std::int64_t s = *scan.start;
    float prev = lumaAt(s);
    for (int k = 0; k < scan.limit; ++k) {
        const std::int64_t o = s + scan.step;
        if (o < 0 || o >= n) return std::nullopt;
        const float cur = lumaAt(o);
        // The result is a coordinate between pixels: a leftward step from pixel 7 to 6 gives 7, a
        // rightward one from 12 to 13 gives 13.
        if (std::fabs(cur - prev) > threshold) return scan.step < 0 ? o + 1 : o;
        s = o;
        prev = cur;
    }
    return std::nullopt;
}

ImageRect ElementFitter::fit(ImageRect rect, const PixelBuffer& buffer, float threshold) {
    const double minX = rect.origin.x.value;
    const double minY = rect.origin.y.value;
    const double width = rect.size.width.value;
    const double height = rect.size.height.value;
    // The negated form also catches a NaN size.
    if (!(width > 0) || !(height > 0)) return rect;

    const auto cx = detail::wholePart(minX + 0.5 * width);
    const auto cy = detail::wholePart(minY + 0.5 * height);
    const auto side = [&](std::optional<std::int64_t> found, double fallback) {
        return found ? static_cast<double>(*found) : fallback;
    };
    const double left =
        side(scanEdge({detail::wholePart(minX), -1, cy, Axis::horizontal}, buffer, threshold), minX);
    const double right =
        side(scanEdge({detail::wholePart(minX + width), +1, cy, Axis::horizontal}, buffer, threshold),
             minX + width);
    const double top =
        side(scanEdge({detail::wholePart(minY), -1, cx, Axis::vertical}, buffer, threshold), minY);
    const double bottom =
        side(scanEdge({detail::wholePart(minY + height), +1, cx, Axis::vertical}, buffer, threshold),
             minY + height);

    // A NaN origin makes a comparison fail, so the input comes back.
    if (left < right && bottom > top)
        return ImageRect{ImagePoint{ImagePx(left), ImagePx(top)},
                         ImageSize{ImagePx(right - left), ImagePx(bottom - top)}};
    return rect;
}

} // namespace kp
