#pragma once

#include "KPStitch/StickyBands.h"

#include <cstdint>

namespace kp {

class GrayFrame;

struct OverlapCheck {
    double error = 0.0;    // mean absolute gray difference per pixel over the sampled rows
    std::int64_t rows = 0; // rows sampled
    bool passed = false;

    bool operator==(const OverlapCheck&) const = default;
};

namespace StitchVerifier {

// Checks on full-resolution gray pixels that row r of `next` (between the bands) shows what row r + offset of
// `previous` showed, over at most `maximumRows` rows spread evenly over the whole overlap.
[[nodiscard]] OverlapCheck check(const GrayFrame& previous, const GrayFrame& next, std::int64_t offset,
                                 StickyBands sticky, double tolerance, std::int64_t maximumRows);

} // namespace StitchVerifier

} // namespace kp
