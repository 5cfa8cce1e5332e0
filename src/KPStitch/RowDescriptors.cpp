#include "KPStitch/RowDescriptors.h"

#include "KPStitch/GrayFrame.h"

#include <algorithm>

namespace kp {

namespace {

std::uint64_t bucketSum(const std::uint8_t* pixels, std::int64_t count) {
    // A 32-bit sum keeps the loop vectorised; it cannot overflow below 2^24 columns.
    constexpr std::int64_t safeCount = std::int64_t(1) << 24;
    std::uint64_t total = 0;
    for (std::int64_t start = 0; start < count; start += safeCount) {
        const std::int64_t end = std::min(count, start + safeCount);
        std::uint32_t sum = 0;
        for (std::int64_t x = start; x < end; ++x)
            sum += pixels[x];
        total += sum;
    }
    return total;
}

} // namespace

RowDescriptors::RowDescriptors(const GrayFrame& frame, std::int64_t bucketCount)
    : rowCount_(frame.height()),
      bucketCount_(std::max<std::int64_t>(1, std::min(frame.width(), bucketCount))) {
    const std::int64_t width = frame.width();
    const std::int64_t n = bucketCount_;
    std::vector<std::int64_t> bounds(static_cast<std::size_t>(n + 1));
    for (std::int64_t i = 0; i <= n; ++i)
        bounds[i] = i * width / n;

    values_.assign(static_cast<std::size_t>(rowCount_ * n), 0.0f);
    for (std::int64_t r = 0; r < rowCount_; ++r) {
        const std::uint8_t* pixels = frame.row(r);
        float* out = values_.data() + r * n;
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t begin = bounds[k], end = bounds[k + 1];
            if (end <= begin) continue;
            out[k] =
                static_cast<float>(bucketSum(pixels + begin, end - begin)) / static_cast<float>(end - begin);
        }
    }
}

} // namespace kp
