#include "KPRecognition/GrayImage.h"

#include "KPImaging/GrayConversion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kp {

GrayImage GrayImage::of(const PixelView& image) {
    GrayImage gray;
    gray.width = image.width();
    gray.height = image.height();
    gray.pixels.resize(static_cast<std::size_t>(gray.width) * static_cast<std::size_t>(gray.height));
    GrayConversion::convertRows(image, gray.pixels.data(), 0, gray.height);
    return gray;
}

namespace {

// The four Catmull-Rom weights, in 1/4096, of the input pixels around an output pixel that lies `t`
// (0 ≤ t < 1) past the second of them.
std::array<int, 4> cubicWeights(double t) {
    const double t2 = t * t, t3 = t2 * t;
    const std::array<double, 4> w{(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2,
                                  (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
    std::array<int, 4> fixed{};
    int sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        fixed[i] = static_cast<int>(std::lround(w[i] * 4096));
        sum += fixed[i];
    }
    fixed[1] += 4096 - sum; // exactly 4096, so that flat areas keep their exact value
    return fixed;
}

// Where output pixel `x` of a line `factor` times as long reads: the first of its four input pixels (before
// clamping to the line) and their weights. Output pixel centres lie at (x + 0.5) / factor − 0.5 in the input.
struct Tap {
    int first;
    const std::array<int, 4>* weights;
};

Tap tapFor(int x, int factor, const std::vector<std::array<int, 4>>& phases) {
    const int phase = x % factor;
    const int shift = (2 * phase + 1 < factor) ? 1 : 0; // the centre lies left of the input pixel's centre
    return {x / factor - shift - 1, &phases[static_cast<std::size_t>(phase)]};
}

} // namespace

GrayImage GrayImage::enlarged(int factor) const {
    if (factor <= 1 || pixels.empty()) {
        return *this;
    }
    std::vector<std::array<int, 4>> phases;
    for (int phase = 0; phase < factor; ++phase) {
        const double position = (phase + 0.5) / factor - 0.5; // from the nearest input pixel's centre
        phases.push_back(cubicWeights(position < 0 ? position + 1 : position));
    }
    // Rows first into 32-bit sums (not rounded, so that the second pass sees full precision), then the
    // columns, a whole output row at a time.
    const int wideWidth = width * factor;
    std::vector<std::int32_t> wide(static_cast<std::size_t>(wideWidth) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = row(y);
        std::int32_t* out = wide.data() + static_cast<std::ptrdiff_t>(y) * wideWidth;
        for (int x = 0; x < wideWidth; ++x) {
            const Tap tap = tapFor(x, factor, phases);
            std::int32_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum +=
                    (*tap.weights)[static_cast<std::size_t>(k)] * in[std::clamp(tap.first + k, 0, width - 1)];
            }
            out[x] = sum;
        }
    }
    GrayImage out;
    out.width = wideWidth;
    out.height = height * factor;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const Tap tap = tapFor(y, factor, phases);
        std::array<const std::int32_t*, 4> rows{};
        for (std::size_t k = 0; k < 4; ++k) {
            rows[k] = wide.data() + static_cast<std::ptrdiff_t>(
                                        std::clamp(tap.first + static_cast<int>(k), 0, height - 1)) *
                                        wideWidth;
        }
        const auto& w = *tap.weights;
        std::uint8_t* target = out.row(y);
        for (int x = 0; x < wideWidth; ++x) {
            const std::int64_t sum = std::int64_t{w[0]} * rows[0][x] + std::int64_t{w[1]} * rows[1][x] +
                                     std::int64_t{w[2]} * rows[2][x] + std::int64_t{w[3]} * rows[3][x];
            // Both passes weigh in 1/4096: 2^24 in all, rounded.
            target[x] = static_cast<std::uint8_t>(std::clamp<std::int64_t>((sum + (1 << 23)) >> 24, 0, 255));
        }
    }
    return out;
}

} // namespace kp
