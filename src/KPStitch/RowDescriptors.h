#pragma once

#include "KPStitch/GrayFrame.h"

#include <cstdint>
#include <vector>

namespace kp {

class PixelView;
struct DescribedFrame;

// Each row of a gray frame condensed into the means of a few column buckets: the signal the scroll
// correlator slides over another frame's rows. Its cost does not depend on the frame width.
class RowDescriptors {
public:
    static constexpr std::int64_t defaultBucketCount = 32;

    // Uses max(1, min(width, bucketCount)) buckets of widths differing by at most one column.
    RowDescriptors(const GrayFrame& frame, std::int64_t bucketCount = defaultBucketCount);

    // The gray frame of `frame` (as GrayFrame::from converts it, into `storage` if given) and its
    // descriptors, in one pass over the pixels: each gray row is described while it is still in the cache.
    [[nodiscard]] static DescribedFrame describe(const PixelView& frame, std::int64_t bucketCount,
                                                 std::vector<std::uint8_t> storage = {});

    [[nodiscard]] std::int64_t rowCount() const { return rowCount_; }
    [[nodiscard]] std::int64_t bucketCount() const { return bucketCount_; }
    // Row-major, bucketCount values per row.
    [[nodiscard]] const std::vector<float>& values() const { return values_; }
    [[nodiscard]] const float* row(std::int64_t r) const { return values_.data() + r * bucketCount_; }
    // The buckets' first columns, and the width last.
    [[nodiscard]] const std::vector<std::int64_t>& bounds() const { return bounds_; }

    bool operator==(const RowDescriptors&) const = default;

private:
    RowDescriptors(std::int64_t rowCount, std::int64_t width, std::int64_t bucketCount);
    // Bucket means of rows begin … end − 1 of a gray frame `width` wide whose rows start at `pixels`.
    void describeRows(const std::uint8_t* pixels, std::int64_t width, std::int64_t begin, std::int64_t end);

    std::int64_t rowCount_;
    std::int64_t bucketCount_;
    std::vector<float> values_;
    std::vector<std::int64_t> bounds_; // the buckets' first columns, and the width last
};

struct DescribedFrame {
    GrayFrame gray;
    RowDescriptors descriptors;
};

} // namespace kp
