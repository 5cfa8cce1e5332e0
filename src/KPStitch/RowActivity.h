#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kp {

class RowDescriptors;

// Which rows of a frame can tell one offset from another. A row inside a flat stretch (blank paper, the
// inside of a plain box or bar) equals the rows around it, so it lines up with any shifted copy of the
// stretch and is no evidence of how far the page moved; a row that changes against the row above or below
// it is. Judged on the column-bucket means, which cost nothing once the descriptors exist.
class RowActivity {
public:
    // A bucket mean that changes by more than this many gray levels from one row to the next is a change.
    static constexpr float changeLevel = 1.0f;
    // A row whose largest change against a neighbour stays within this is a faint tint (the soft edge of
    // a heading, a shadow): too weak to tell one offset from another on its own.
    static constexpr float evidenceLevel = 4.0f;

    // Looks only at rows first … end − 1 (the rows between a fixed header and footer); rows next to that
    // range are not compared with what lies outside it.
    RowActivity(const RowDescriptors& descriptors, std::int64_t first, std::int64_t end);

    // Rows that change against a neighbour, ascending.
    [[nodiscard]] const std::vector<std::int64_t>& informative() const { return informative_; }
    // Those in [begin, end) whose changing neighbour lies in that range too: a flat row next to an edge
    // that the range cuts off is no evidence within it.
    [[nodiscard]] std::span<const std::int64_t> informativeIn(std::int64_t begin, std::int64_t end) const;
    // How many of `rows` (a span that informativeIn returned) change by more than `evidenceLevel`.
    [[nodiscard]] std::int64_t distinctIn(std::span<const std::int64_t> rows) const;
    // The other rows of the range, ascending.
    [[nodiscard]] std::span<const std::int64_t> flatIn(std::int64_t begin, std::int64_t end) const;

    // The buckets that change in element `i` of `rows` (a span that informativeIn returned), one bit each,
    // the first bucket lowest; every bit for a frame of more buckets than the mask holds.
    [[nodiscard]] std::uint64_t changingBuckets(std::span<const std::int64_t> rows, std::size_t i) const;
    // Mean absolute difference per pixel between rows `a` and `b` over the columns of the buckets that
    // change in element `i` of `rows`: a row's content is judged where it is, so a few short lines at the
    // edge of a wide area tell offsets apart as clearly as a full line does, undiluted by blank columns.
    [[nodiscard]] double contentDifference(std::span<const std::int64_t> rows, std::size_t i,
                                           const std::uint8_t* a, const std::uint8_t* b) const;
    // The same over the bucket means of two rows of descriptors.
    [[nodiscard]] float contentBucketDifference(std::span<const std::int64_t> rows, std::size_t i,
                                                const float* a, const float* b) const;

private:
    std::vector<std::int64_t> informative_;
    std::vector<std::uint8_t> changes_; // per informative row: changesAbove, changesBelow or both
    // strongBefore_[i]: how many of the first i informative rows change by more than `evidenceLevel`.
    std::vector<std::int64_t> strongBefore_;
    std::vector<std::int64_t> flat_;
    std::vector<std::uint64_t> buckets_; // per informative row: the buckets that change in it
    std::vector<std::int64_t> bounds_;   // the buckets' first columns, and the width last
};

} // namespace kp
