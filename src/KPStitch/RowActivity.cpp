/*
 * Splits a frame's rows into informative and flat ones by comparing the bucket means of adjacent
 * rows, then compares rows over just the buckets that change. The constructor fills all the lists
 * and the queries only read them. Masks and change flags run parallel to the informative rows,
 * while the running count of strong rows has one extra leading entry. Queries taking a span
 * recover its position from its address, so it must point into this object's own list, as those
 * from `informativeIn` do; a copied list would give a meaningless index.
 */
#include "KPStitch/RowActivity.h"

#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowDescriptors.h"

#include <algorithm>
#include <cmath>

namespace kp {

namespace {

// Separate bits, so a row that differs from both neighbours carries both.
constexpr std::uint8_t changesAbove = 1;
constexpr std::uint8_t changesBelow = 2;

// Needs ascending rows. From 3, 7, 9, 12 the range 7 to 12 yields 7 and 9. Searching for the end
// from `first` onwards makes a reversed range empty.
std::span<const std::int64_t> rowsIn(const std::vector<std::int64_t>& rows, std::int64_t begin,
                                     std::int64_t end) {
    const auto first = std::lower_bound(rows.begin(), rows.end(), begin);
    const auto last = std::lower_bound(first, rows.end(), end);
    return {first, last};
}

std::uint64_t bucketsChanging(const RowDescriptors& descriptors, std::int64_t r, std::int64_t first,
                              std::int64_t end) {
    const std::int64_t buckets = descriptors.bucketCount();
    // A 64-bit mask cannot name more buckets, and shifting by 64 or more is undefined. The
    // comparisons below test the bucket count as well and then use the full row.
    if (buckets > 64) return ~std::uint64_t(0);
    const float* row = descriptors.row(r);
    const float* above = r > first ? descriptors.row(r - 1) : nullptr;
    const float* below = r + 1 < end ? descriptors.row(r + 1) : nullptr;
    std::uint64_t mask = 0;
    for (std::int64_t k = 0; k < buckets; ++k) {
        const bool changes = (above && std::abs(row[k] - above[k]) > RowActivity::changeLevel) ||
                             (below && std::abs(below[k] - row[k]) > RowActivity::changeLevel);
        // The one must be 64 bits wide before the shift, or buckets from 32 on would overflow an
        // int.
        if (changes) mask |= std::uint64_t(1) << k;
    }
    return mask;
}

} // namespace

RowActivity::RowActivity(const RowDescriptors& descriptors, std::int64_t first, std::int64_t end)
    : bounds_(descriptors.bounds()) {
    first = std::max<std::int64_t>(0, first);
    end = std::min(end, descriptors.rowCount());
    // Leaves even the strong-row counts empty, which `distinctIn` tolerates because it returns
    // early for an empty span.
    if (end <= first) return;
    const std::int64_t buckets = descriptors.bucketCount();
    // changed[i]: row first + i differs from the row above it; change[i]: by how much at most.
    std::vector<bool> changed(static_cast<std::size_t>(end - first), false);
    std::vector<float> change(static_cast<std::size_t>(end - first), 0.0f);
    for (std::int64_t r = first + 1; r < end; ++r) {
        const float* above = descriptors.row(r - 1);
        const float* row = descriptors.row(r);
        float largest = 0.0f;
        for (std::int64_t k = 0; k < buckets; ++k)
            largest = std::max(largest, std::abs(row[k] - above[k]));
        changed[static_cast<std::size_t>(r - first)] = largest > changeLevel;
        change[static_cast<std::size_t>(r - first)] = largest;
    }
    strongBefore_.push_back(0);
    for (std::int64_t r = first; r < end; ++r) {
        const auto i = static_cast<std::size_t>(r - first);
        // One edge marks the rows on both sides. If rows 0 to 4 are white and 5 to 9 gray, row 4
        // changes below, row 5 changes above and the others are flat.
        const std::uint8_t changes =
            (changed[i] ? changesAbove : 0) | (r + 1 < end && changed[i + 1] ? changesBelow : 0);
        if (changes == 0) {
            flat_.push_back(r);
        } else {
            informative_.push_back(r);
            changes_.push_back(changes);
            const float strength = std::max(change[i], r + 1 < end ? change[i + 1] : 0.0f);
            // Strengths 5, 2 and 9 give the counts 0, 1, 1, 2; the last two rows then hold 2 − 1 =
            // 1 strong row.
            strongBefore_.push_back(strongBefore_.back() + (strength > evidenceLevel ? 1 : 0));
            // Uses the same neighbours and level as the test above, so an informative row has at
            // least one bit set.
            buckets_.push_back(bucketsChanging(descriptors, r, first, end));
        }
    }
}

std::span<const std::int64_t> RowActivity::informativeIn(std::int64_t begin, std::int64_t end) const {
    auto rows = rowsIn(informative_, begin, end);
    const auto changesOf = [&](std::int64_t row) {
        const auto at =
            std::lower_bound(informative_.begin(), informative_.end(), row) - informative_.begin();
        return changes_[static_cast<std::size_t>(at)];
    };
    // Drops an edge row whose only change is against a row outside the range. If rows 99 and 100
    // differ and the range ends at 100, row 99 goes unless it also differs from row 98.
    if (!rows.empty() && rows.front() == begin && changesOf(begin) == changesAbove) rows = rows.subspan(1);
    // Tests for emptiness again because the previous step may have removed the only row.
    if (!rows.empty() && rows.back() == end - 1 && changesOf(end - 1) == changesBelow)
        rows = rows.first(rows.size() - 1);
    return rows;
}

std::int64_t RowActivity::distinctIn(std::span<const std::int64_t> rows) const {
    if (rows.empty()) return 0;
    const auto begin = static_cast<std::size_t>(rows.data() - informative_.data());
    return strongBefore_[begin + rows.size()] - strongBefore_[begin];
}

std::uint64_t RowActivity::changingBuckets(std::span<const std::int64_t> rows, std::size_t i) const {
    return buckets_[static_cast<std::size_t>(rows.data() - informative_.data()) + i];
}

double RowActivity::contentDifference(std::span<const std::int64_t> rows, std::size_t i,
                                      const std::uint8_t* a, const std::uint8_t* b) const {
    const std::uint64_t mask = changingBuckets(rows, i);
    // The bounds hold one entry more than there are buckets, the last being the width.
    const auto buckets = static_cast<std::int64_t>(bounds_.size()) - 1;
    const std::int64_t width = bounds_.back();
    if (buckets > 64 || mask == 0) return GrayMath::rowDifference(a, b, width);
    std::uint64_t total = 0;
    std::int64_t columns = 0;
    for (std::int64_t k = 0; k < buckets;) {
        if (!(mask >> k & 1)) {
            ++k;
            continue;
        }
        std::int64_t last = k;
        // Joins neighbouring changing buckets into one stretch. With bounds 0, 10, 20, 30, 40, 50
        // and buckets 1 to 3 set, columns 10 to 39 are summed in one call and k moves on to 4.
        while (last + 1 < buckets && (mask >> (last + 1) & 1))
            ++last;
        const std::int64_t begin = bounds_[k], end = bounds_[last + 1];
        total += GrayMath::absoluteDifference(a + begin, b + begin, end - begin);
        columns += end - begin;
        k = last + 1;
    }
    // Divides by the columns actually compared, so a wide blank remainder does not shrink the
    // result.
    return columns > 0 ? static_cast<double>(total) / static_cast<double>(columns)
                       : GrayMath::rowDifference(a, b, width);
}

float RowActivity::contentBucketDifference(std::span<const std::int64_t> rows, std::size_t i, const float* a,
                                           const float* b) const {
    const std::uint64_t mask = changingBuckets(rows, i);
    const auto buckets = static_cast<std::int64_t>(bounds_.size()) - 1;
    float total = 0.0f;
    std::int64_t counted = 0;
    for (std::int64_t k = 0; k < buckets; ++k) {
        // The bucket count is tested first, which keeps the shift below 64; with more buckets than
        // that, all of them count.
        if (buckets <= 64 && mask != 0 && !(mask >> k & 1)) continue;
        total += std::abs(a[k] - b[k]);
        ++counted;
    }
    return counted > 0 ? total / static_cast<float>(counted) : 0.0f;
}

// Needs no trimming at the edges: a flat row has no change against either neighbour that a cut
// could hide.
std::span<const std::int64_t> RowActivity::flatIn(std::int64_t begin, std::int64_t end) const {
    return rowsIn(flat_, begin, end);
}

} // namespace kp
