/*
 * Averages the gray pixels of each row over a fixed set of column buckets. The private constructor
 * lays out the bucket bounds and zeroed values, and describeRows fills in the means for a range of
 * rows. A finished gray frame is described in one call, while describe() converts and describes
 * bands of rows, possibly on several threads. Those threads share the bounds read-only and write
 * separate rows.
 */
#include "KPStitch/RowDescriptors.h"

#include "KPImaging/GrayConversion.h"
#include "KPImaging/PixelView.h"
#include "KPStitch/RowRanges.h"

#include <algorithm>

namespace kp {

namespace {

std::uint64_t bucketSum(const std::uint8_t* pixels, std::int64_t count) {
    // A 32-bit sum keeps the loop vectorised; it cannot overflow below 2^24 columns.
    constexpr std::int64_t safeCount = std::int64_t(1) << 24;
    std::uint64_t total = 0;
    for (std::int64_t start = 0; start < count; start += safeCount) {
        const std::int64_t end = std::min(count, start + safeCount);
        // A full block of 2^24 pixels at 255 sums to 4278190080, just under 2^32.
        std::uint32_t sum = 0;
        for (std::int64_t x = start; x < end; ++x)
            sum += pixels[x];
        total += sum;
    }
    return total;
}

} // namespace

RowDescriptors::RowDescriptors(std::int64_t rowCount, std::int64_t width, std::int64_t bucketCount)
    : rowCount_(rowCount), bucketCount_(std::max<std::int64_t>(1, std::min(width, bucketCount))) {
    const std::int64_t n = bucketCount_;
    bounds_.resize(static_cast<std::size_t>(n + 1));
    // Width 10 in 4 buckets gives bounds 0, 2, 5, 7, 10. Width 0 still gets one bucket, with
    // bounds 0, 0.
    for (std::int64_t i = 0; i <= n; ++i)
        bounds_[i] = i * width / n;
    values_.assign(static_cast<std::size_t>(rowCount_ * n), 0.0f);
}

RowDescriptors::RowDescriptors(const GrayFrame& frame, std::int64_t bucketCount)
    : RowDescriptors(frame.height(), frame.width(), bucketCount) {
    // With no rows there is no row 0 to point at.
    if (rowCount_ > 0) describeRows(frame.row(0), frame.width(), 0, rowCount_);
}

void RowDescriptors::describeRows(const std::uint8_t* pixels, std::int64_t width, std::int64_t begin,
                                  std::int64_t end) {
    const std::int64_t n = bucketCount_;
    for (std::int64_t r = begin; r < end; ++r) {
        // Row numbers count from the top of the frame, so `pixels` must be the frame's start even
        // when only a band is described.
        const std::uint8_t* row = pixels + r * width;
        float* out = values_.data() + r * n;
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t first = bounds_[k], last = bounds_[k + 1];
            // An empty bucket keeps its initial 0, which avoids dividing by zero.
            if (last <= first) continue;
            out[k] =
                static_cast<float>(bucketSum(row + first, last - first)) / static_cast<float>(last - first);
        }
    }
}

DescribedFrame RowDescriptors::describe(const PixelView& frame, std::int64_t bucketCount,
                                        std::vector<std::uint8_t> storage) {
    const std::int64_t width = frame.width(), height = frame.height();
    storage.resize(static_cast<std::size_t>(width * height)); // every byte is written below
    RowDescriptors descriptors(height, width, bucketCount);
    // A few rows at a time: converted, then described while the gray rows are still in the cache.
    constexpr std::int64_t band = 8;
    // Counted at four bytes a pixel, 3840 × 2160 comes to 3 pieces if the machine has the threads,
    // and 1920 × 1080 to one.
    forRowRanges(height, width * 4, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t first = begin; first < end; first += band) {
            const std::int64_t last = std::min(end, first + band);
            GrayConversion::convertRows(frame, storage.data(), first, last);
            descriptors.describeRows(storage.data(), width, first, last);
        }
    });
    // Every piece has finished by now, so no thread still uses the buffers being moved.
    return {GrayFrame(width, height, std::move(storage)), std::move(descriptors)};
}

} // namespace kp
