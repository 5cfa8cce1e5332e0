#pragma once
// Checking and finding how far a page moved between two frames by what moved: rows that change against
// their neighbours are the evidence, flat rows only have to agree in colour.

#include "KPStitch/StickyBands.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kp {

class GrayFrame;
class RowActivity;
class RowDescriptors;

// What the full-resolution pixels say about one offset (row r of `next` showing row r + offset of
// `previous`, between the bands).
struct OverlapEvidence {
    // Mean absolute gray difference per pixel over the compared informative rows, or over the compared
    // flat rows when the overlap has no informative row. +∞ when the check gave up early.
    double error = std::numeric_limits<double>::infinity();
    std::int64_t rows = 0;    // rows compared
    std::int64_t support = 0; // informative rows in the overlap, compared or not
    // Those of them that change clearly (not a faint tint): what tells one offset from another.
    std::int64_t distinct = 0;
    bool passed = false;

    // Fewest clearly changing rows that must agree for an offset to be shown rather than allowed: one edge
    // (a rule, the top of a heading) agrees at any offset that puts it on a blank row of the other frame.
    static constexpr std::int64_t leastDistinctRows = 8;

    // An offset that agrees only on flat rows, or on a row or two, would agree at many other offsets too.
    [[nodiscard]] bool supported() const { return distinct >= leastDistinctRows; }
    bool operator==(const OverlapEvidence&) const = default;
};

namespace OffsetSearch {

// Rows compared per offset, spread over the whole overlap.
inline constexpr std::int64_t checkedRows = 600;
// Fewest overlapping rows for an offset found by searching.
inline constexpr std::int64_t minimumOverlap = 48;

// Compares up to `checkedRows` rows spread over the overlap: informative rows first, and enough flat rows
// (at least 64 where there are) to see that flat stretches agree in colour. Passes when both kinds agree
// within `tolerance` on average. `activity` is that of `next`, over the rows between the bands.
[[nodiscard]] OverlapEvidence verify(const GrayFrame& previous, const GrayFrame& next,
                                     const RowActivity& activity, std::int64_t offset, StickyBands bands,
                                     double tolerance);

struct Plausible {
    std::int64_t offset = 0;
    double error = 0.0;       // mean absolute difference of the bucket means over sampled informative rows
    std::int64_t support = 0; // informative rows in the overlap
    bool operator==(const Plausible&) const = default;
};

// Every offset from `minimumOffset` to `maximumOffset` (with at least `minimumOverlap` rows in common)
// whose informative rows agree on the column-bucket means, best first (smallest error, then most support,
// then the smaller offset), at most `limit` of them. A bucket mean never differs more than its pixels do,
// so an offset whose pixels agree is not left out; the pixels then decide.
[[nodiscard]] std::vector<Plausible> plausibleOffsets(const RowDescriptors& previous,
                                                      const RowDescriptors& next, const RowActivity& activity,
                                                      StickyBands bands, std::int64_t minimumOffset,
                                                      std::int64_t maximumOffset, double tolerance,
                                                      std::size_t limit);

// The smallest offset from `minimumOffset` on whose overlap holds flat rows only, all of them agreeing on
// the bucket means: a movement the frames allow without showing how far it went (at least this far).
[[nodiscard]] std::optional<std::int64_t>
flatAgreement(const RowDescriptors& previous, const RowDescriptors& next, const RowActivity& activity,
              StickyBands bands, std::int64_t minimumOffset, std::int64_t maximumOffset, double tolerance);

// How far the content of `to` moved up against `from` (row r of `to` showing row r + offset of `from`),
// as rows that clearly change show it on the pixels: the best offset from `minimumOffset` on whose
// overlap (between `bands`) is `supported()`. No value when nothing but flat rows or a faint row or two
// agree.
[[nodiscard]] std::optional<std::int64_t> movement(const GrayFrame& from, const GrayFrame& to,
                                                   std::int64_t minimumOffset, double tolerance,
                                                   StickyBands bands = StickyBands::none);

} // namespace OffsetSearch

} // namespace kp
