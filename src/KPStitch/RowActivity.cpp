#include "KPStitch/RowActivity.h"

#include "KPStitch/RowDescriptors.h"

#include <algorithm>
#include <cmath>

namespace kp {

namespace {

constexpr std::uint8_t changesAbove = 1;
constexpr std::uint8_t changesBelow = 2;

std::span<const std::int64_t> rowsIn(const std::vector<std::int64_t>& rows, std::int64_t begin,
                                     std::int64_t end) {
    const auto first = std::lower_bound(rows.begin(), rows.end(), begin);
    const auto last = std::lower_bound(first, rows.end(), end);
    return {first, last};
}

} // namespace

RowActivity::RowActivity(const RowDescriptors& descriptors, std::int64_t first, std::int64_t end) {
    first = std::max<std::int64_t>(0, first);
    end = std::min(end, descriptors.rowCount());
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
        const std::uint8_t changes =
            (changed[i] ? changesAbove : 0) | (r + 1 < end && changed[i + 1] ? changesBelow : 0);
        if (changes == 0) {
            flat_.push_back(r);
        } else {
            informative_.push_back(r);
            changes_.push_back(changes);
            const float strength = std::max(change[i], r + 1 < end ? change[i + 1] : 0.0f);
            strongBefore_.push_back(strongBefore_.back() + (strength > evidenceLevel ? 1 : 0));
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
    if (!rows.empty() && rows.front() == begin && changesOf(begin) == changesAbove) rows = rows.subspan(1);
    if (!rows.empty() && rows.back() == end - 1 && changesOf(end - 1) == changesBelow)
        rows = rows.first(rows.size() - 1);
    return rows;
}

std::int64_t RowActivity::distinctIn(std::span<const std::int64_t> rows) const {
    if (rows.empty()) return 0;
    const auto begin = static_cast<std::size_t>(rows.data() - informative_.data());
    return strongBefore_[begin + rows.size()] - strongBefore_[begin];
}

std::span<const std::int64_t> RowActivity::flatIn(std::int64_t begin, std::int64_t end) const {
    return rowsIn(flat_, begin, end);
}

} // namespace kp
