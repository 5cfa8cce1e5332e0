#pragma once

#include <cstdint>
#include <vector>

namespace kp {

class GrayFrame;

// Each row of a gray frame condensed into the means of a few column buckets: the signal the scroll
// correlator slides over another frame's rows. Its cost does not depend on the frame width.
class RowDescriptors {
public:
    static constexpr std::int64_t defaultBucketCount = 32;

    // Uses max(1, min(width, bucketCount)) buckets of widths differing by at most one column.
    RowDescriptors(const GrayFrame& frame, std::int64_t bucketCount = defaultBucketCount);

    [[nodiscard]] std::int64_t rowCount() const { return rowCount_; }
    [[nodiscard]] std::int64_t bucketCount() const { return bucketCount_; }
    // Row-major, bucketCount values per row.
    [[nodiscard]] const std::vector<float>& values() const { return values_; }
    [[nodiscard]] const float* row(std::int64_t r) const { return values_.data() + r * bucketCount_; }

    bool operator==(const RowDescriptors&) const = default;

private:
    std::int64_t rowCount_;
    std::int64_t bucketCount_;
    std::vector<float> values_;
};

} // namespace kp
