/*
 * Picks one colour from an area of a pixel buffer. textColor() sorts the pixels around a point by
 * luma and returns one of them, while averageColor() computes a mean that may match no pixel at
 * all. Both cut the area to the buffer first and return nullopt when nothing is left.
 */
#include "KPMeasure/ColorSampler.h"

#include "KPImaging/RGBA8.h"
#include "KPMeasure/ColorSpaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kp {

namespace {

// Keeps the luma beside the colour, so that sorting does not work it out again for each
// comparison.
struct Sample {
    float luma;
    RGBA8 color;
};

// Linear light of every byte value, the same numbers the transfer curve gives.
const std::array<double, 256>& linearTable() {
    // Built once, on the first call; the language makes this initialisation thread-safe, and the
    // table is only read afterwards.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (int i = 0; i < 256; ++i)
            values[static_cast<std::size_t>(i)] = ColorSpaces::linearise(i / 255.0);
        return values;
    }();
    return table;
}

std::uint8_t encoded(double linear) {
    // Clamping before the cast keeps a value slightly above 1 from leaving the range of a byte.
    return static_cast<std::uint8_t>(std::clamp(std::round(linearToSRGB(linear) * 255), 0.0, 255.0));
}

// [first, last) of the pixels an interval of the rectangle covers: start cut toward zero, end rounded up.
bool pixelRange(double origin, double length, std::int64_t count, std::int64_t& first, std::int64_t& last) {
    // An infinite or NaN coordinate could not be turned into a pixel index.
    if (!std::isfinite(origin) || !std::isfinite(length)) return false;
    // An origin of 2.7 with a length of 1.5 ends at 4.2, so lo is 2 and hi is 5: pixels 2, 3 and 4
    // are covered.
    const double lo = std::max(0.0, std::trunc(origin));
    const double hi = std::min(static_cast<double>(count), std::ceil(origin + length));
    if (!(lo < hi)) return false;
    first = static_cast<std::int64_t>(lo);
    last = static_cast<std::int64_t>(hi);
    return true;
}

} // namespace

std::optional<RGBA8> ColorSampler::textColor(const PixelBuffer& buffer, ImagePoint around, int radius) {
    const auto cx = detail::wholePart(around.x.value);
    const auto cy = detail::wholePart(around.y.value);
    if (!cx || !cy || radius < 0) return std::nullopt;
    // Clamping the walk to the buffer keeps the row-by-row order of the positions that are inside.
    const std::int64_t x0 = std::max<std::int64_t>(0, *cx - radius);
    const std::int64_t x1 = std::min<std::int64_t>(buffer.width() - 1, *cx + radius);
    const std::int64_t y0 = std::max<std::int64_t>(0, *cy - radius);
    const std::int64_t y1 = std::min<std::int64_t>(buffer.height() - 1, *cy + radius);
    // True when the square lies wholly outside the buffer or the buffer has no pixels.
    if (x0 > x1 || y0 > y1) return std::nullopt;

    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>((x1 - x0 + 1) * (y1 - y0 + 1)));
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x)
            samples.push_back({buffer.luma(x, y), *buffer.color(x, y)});
    // A stable sort keeps pixels of equal luma in row order, so the choice among them is fixed.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.luma < b.luma; });
    // A radius of 3 wholly inside gives 49 samples and index 4, the fifth darkest. Fewer than 10
    // samples give index 0, the darkest.
    const std::size_t index = std::min(samples.size() / 10, samples.size() - 1);
    return samples[index].color;
}

std::optional<RGBA8> ColorSampler::averageColor(const PixelBuffer& buffer, ImageRect rect) {
    std::int64_t x0, x1, y0, y1;
    if (!pixelRange(rect.origin.x.value, rect.size.width.value, buffer.width(), x0, x1) ||
        !pixelRange(rect.origin.y.value, rect.size.height.value, buffer.height(), y0, y1))
        return std::nullopt;

    const auto& linear = linearTable();
    const std::uint8_t* bytes = buffer.bytes().data();
    double sumR = 0, sumG = 0, sumB = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        // Rows follow each other without padding at four bytes a pixel: in a buffer 10 wide, pixel
        // (3, 2) starts at byte (2 * 10 + 3) * 4 = 92. The fourth byte is not read.
        const std::uint8_t* p = bytes + static_cast<std::size_t>((y * buffer.width() + x0) * 4);
        const std::uint8_t* end = p + static_cast<std::size_t>((x1 - x0) * 4);
        for (; p != end; p += 4) {
            sumR += linear[p[0]];
            sumG += linear[p[1]];
            sumB += linear[p[2]];
        }
    }
    // Never zero, since pixelRange() accepts only ranges with first below last.
    const double count = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    return RGBA8{encoded(sumR / count), encoded(sumG / count), encoded(sumB / count), 255};
}

} // namespace kp
