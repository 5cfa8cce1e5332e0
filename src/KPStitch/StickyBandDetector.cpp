#include "KPStitch/StickyBandDetector.h"

#include "KPStitch/GrayFrame.h"

#include <algorithm>

namespace kp {

namespace {

// A span of columns that differs by more than this per pixel makes two rows different, whatever the whole
// row's mean says: short lines in a wide area move under a header and still look alike on average.
constexpr double changedSpanLevel = 8.0;

bool rowsEqual(const GrayFrame& a, std::int64_t rowA, const GrayFrame& b, std::int64_t rowB,
               double tolerance) {
    return GrayMath::rowDifference(a.row(rowA), b.row(rowB), a.width()) <= tolerance &&
           GrayMath::localDifference(a.row(rowA), b.row(rowB), a.width()) <= changedSpanLevel;
}

// A band whose rows all equal the row above is a plain strip of background that merely did not change.
bool hasFeatures(const GrayFrame& frame, std::int64_t first, std::int64_t last, double tolerance) {
    for (std::int64_t k = first + 1; k <= last; ++k) {
        if (!rowsEqual(frame, k, frame, k - 1, tolerance)) return true;
    }
    return false;
}

} // namespace

StickyBands StickyBandDetector::detect(const std::vector<const GrayFrame*>& frames,
                                       const StickyBandOptions& options) {
    if (frames.size() < 2) return StickyBands::none;
    const GrayFrame& first = *frames.front();
    for (const GrayFrame* frame : frames) {
        if (frame->width() != first.width() || frame->height() != first.height()) return StickyBands::none;
    }
    const std::int64_t height = first.height();
    const auto cap = static_cast<std::int64_t>(options.maximumFraction * static_cast<double>(height));
    if (cap <= 0) return StickyBands::none;

    std::int64_t top = cap, bottom = cap;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const GrayFrame& a = *frames[i - 1];
        const GrayFrame& b = *frames[i];
        // Scanning stops at the smallest run so far: a longer one could not lower the minimum.
        std::int64_t run = 0;
        while (run < top && rowsEqual(a, run, b, run, options.tolerance))
            ++run;
        top = std::min(top, run);
        run = 0;
        while (run < bottom && rowsEqual(a, height - 1 - run, b, height - 1 - run, options.tolerance))
            ++run;
        bottom = std::min(bottom, run);
    }
    if (static_cast<std::int64_t>(frames.size()) <= options.requiredPairs) return StickyBands::none;

    if (top < 2 || !hasFeatures(first, 0, top - 1, options.tolerance)) top = 0;
    if (bottom < 2 || !hasFeatures(first, height - bottom, height - 1, options.tolerance)) bottom = 0;
    return {top, bottom};
}

StickyBands StickyBandDetector::detect(const std::vector<GrayFrame>& frames,
                                       const StickyBandOptions& options) {
    std::vector<const GrayFrame*> pointers;
    pointers.reserve(frames.size());
    for (const GrayFrame& frame : frames)
        pointers.push_back(&frame);
    return detect(pointers, options);
}

} // namespace kp
