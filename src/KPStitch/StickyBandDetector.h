#pragma once

#include "KPStitch/StickyBands.h"

#include <cstdint>
#include <vector>

namespace kp {

class GrayFrame;

struct StickyBandOptions {
    double tolerance = 2.0;         // rows are equal at a mean absolute difference per pixel of at most this
    double maximumFraction = 0.4;   // each band is at most this fraction of the frame height
    std::int64_t requiredPairs = 2; // an answer needs more frames than this

    bool operator==(const StickyBandOptions&) const = default;
};

namespace StickyBandDetector {

// Never fails: (0, 0) whenever it cannot tell.
[[nodiscard]] StickyBands detect(const std::vector<const GrayFrame*>& frames,
                                 const StickyBandOptions& options = {});
[[nodiscard]] StickyBands detect(const std::vector<GrayFrame>& frames, const StickyBandOptions& options = {});

} // namespace StickyBandDetector

} // namespace kp
