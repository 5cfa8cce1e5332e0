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

// The columns at either edge that every pair of frames shows unchanged over the rows between `bands`,
// with something drawn in them (a column of plain ground proves nothing), each at most
// `maximumFraction` of the width. Columns of plain ground on the inner side are left to the content.
// Whether the content beside them really moved is for the caller to tell. (0, 0) whenever it cannot tell.
[[nodiscard]] StickyColumns detectColumns(const std::vector<const GrayFrame*>& frames, StickyBands bands,
                                          const StickyBandOptions& options = {});

// What two frames of one scroll show unchanged at the same place: the rows of a fixed header and footer
// and the columns of a fixed sidebar. Neither tells how far the page moved, and compared at an offset
// they would reject the right one.
struct FixedParts {
    StickyBands bands;
    StickyColumns columns;
};
[[nodiscard]] FixedParts detectFixed(const std::vector<const GrayFrame*>& frames,
                                     const StickyBandOptions& options = {});
[[nodiscard]] FixedParts detectFixed(const GrayFrame& a, const GrayFrame& b);

} // namespace StickyBandDetector

} // namespace kp
