/*
 * Finds a run by extending two bounds outward from the start pixel until a pixel differs too much
 * or the buffer ends. Both axes share the same loops. The final indices become coordinates on the
 * measured axis, while the point's other coordinate passes through with its fraction intact.
 */
#include "KPMeasure/RulerEngine.h"

#include <cmath>

namespace kp {

std::optional<RulerReading> RulerEngine::measure(ImagePoint from, Axis axis, const PixelBuffer& buffer,
                                                 float threshold) {
    const auto x = detail::wholePart(from.x.value);
    const auto y = detail::wholePart(from.y.value);
    if (!x || !y || !buffer.contains(*x, *y)) return std::nullopt;

    // Walk the luma plane directly: along a row the step is one value, along a column one row.
    const bool horizontal = axis == Axis::horizontal;
    const std::int64_t i = horizontal ? *x : *y;
    const std::int64_t n = horizontal ? buffer.width() : buffer.height();
    const std::int64_t stride = horizontal ? 1 : buffer.width();
    const float* line = buffer.luminance().data() + (horizontal ? *y * buffer.width() : *x);
    const float ref = line[i * stride];
    const auto similar = [&](std::int64_t j) { return std::fabs(line[j * stride] - ref) <= threshold; };

    std::int64_t lo = i;
    // The bound is tested first, so no read leaves the line.
    while (lo > 0 && similar(lo - 1))
        --lo;
    std::int64_t hi = i;
    while (hi < n - 1 && similar(hi + 1))
        ++hi;

    RulerReading reading;
    reading.axis = axis;
    // Both bounds are inclusive: lo 3 and hi 7 give length 5, from 3 to 8.
    reading.length = ImagePx(static_cast<double>(hi + 1 - lo));
    if (horizontal) {
        reading.start = ImagePoint{ImagePx(static_cast<double>(lo)), from.y};
        reading.end = ImagePoint{ImagePx(static_cast<double>(hi + 1)), from.y};
    } else {
        reading.start = ImagePoint{from.x, ImagePx(static_cast<double>(lo))};
        reading.end = ImagePoint{from.x, ImagePx(static_cast<double>(hi + 1))};
    }
    return reading;
}

} // namespace kp
