#include "KPStitch/StickyBandDetector.h"

#include "KPStitch/GrayFrame.h"

#include <algorithm>
#include <cstdlib>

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

// A column must agree over every run of this many rows: a glyph that moved changes a few rows of a column
// clearly, which the mean over the whole column would hide.
constexpr std::int64_t columnBlockRows = 16;
// Fewer columns than this at an edge are a window's border or a scroll bar's track, not a column of
// its own.
constexpr std::int64_t leastColumns = 4;

// How many of the columns start, start + step, … (at most `limit` of them) the two frames show unchanged
// over rows top … end − 1, counted from the first.
std::int64_t stillColumns(const GrayFrame& a, const GrayFrame& b, std::int64_t top, std::int64_t end,
                          std::int64_t start, std::int64_t step, std::int64_t limit, double tolerance) {
    std::vector<std::int64_t> total(static_cast<std::size_t>(limit), 0);
    std::vector<std::int64_t> block(static_cast<std::size_t>(limit), 0);
    std::int64_t run = limit;
    std::int64_t inBlock = 0;
    for (std::int64_t r = top; r < end && run > 0; ++r) {
        const std::uint8_t* pa = a.row(r);
        const std::uint8_t* pb = b.row(r);
        for (std::int64_t i = 0; i < run; ++i) {
            const std::int64_t x = start + i * step;
            const std::int64_t d = std::abs(int(pa[x]) - int(pb[x]));
            total[i] += d;
            block[i] += d;
        }
        if (++inBlock < columnBlockRows && r + 1 < end) continue;
        for (std::int64_t i = 0; i < run; ++i) {
            if (static_cast<double>(block[i]) > changedSpanLevel * static_cast<double>(inBlock)) {
                run = i;
                break;
            }
            block[i] = 0;
        }
        inBlock = 0;
    }
    const auto rows = static_cast<double>(end - top);
    for (std::int64_t i = 0; i < run; ++i)
        if (static_cast<double>(total[i]) > tolerance * rows) return i;
    return run;
}

bool columnVaries(const GrayFrame& frame, std::int64_t x, std::int64_t top, std::int64_t end) {
    const int first = frame.row(top)[x];
    for (std::int64_t r = top + 1; r < end; ++r)
        if (std::abs(int(frame.row(r)[x]) - first) > changedSpanLevel) return true;
    return false;
}

} // namespace

StickyColumns StickyBandDetector::detectColumns(const std::vector<const GrayFrame*>& frames,
                                                StickyBands bands, const StickyBandOptions& options) {
    if (frames.size() < 2 || static_cast<std::int64_t>(frames.size()) <= options.requiredPairs) return {};
    const GrayFrame& first = *frames.front();
    for (const GrayFrame* frame : frames) {
        if (frame->width() != first.width() || frame->height() != first.height()) return {};
    }
    const std::int64_t width = first.width();
    const std::int64_t top = bands.top, end = first.height() - bands.bottom;
    if (top < 0 || end - top < columnBlockRows) return {};
    const auto cap = static_cast<std::int64_t>(options.maximumFraction * static_cast<double>(width));
    if (cap < leastColumns) return {};

    std::int64_t left = cap, right = cap;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        left = stillColumns(*frames[i - 1], *frames[i], top, end, 0, 1, left, options.tolerance);
        right = stillColumns(*frames[i - 1], *frames[i], top, end, width - 1, -1, right, options.tolerance);
    }
    // Plain ground next to the content may be the content's own margin, blank only in these frames.
    while (left > 0 && !columnVaries(first, left - 1, top, end))
        --left;
    while (right > 0 && !columnVaries(first, width - right, top, end))
        --right;
    return {left >= leastColumns ? left : 0, right >= leastColumns ? right : 0};
}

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

StickyBandDetector::FixedParts StickyBandDetector::detectFixed(const std::vector<const GrayFrame*>& frames,
                                                               const StickyBandOptions& options) {
    StickyBands bands = detect(frames, options);
    StickyColumns columns = detectColumns(frames, bands, options);
    if (columns.isEmpty()) return {bands, columns};
    // Beside a blank stretch a sidebar's items alone make its rows look like a fixed header or footer.
    // Bands are what stays put between the columns too; the columns then reach over the rows given back.
    std::vector<GrayFrame> inner;
    inner.reserve(frames.size());
    for (const GrayFrame* frame : frames)
        inner.push_back(frame->columns(columns.left, frame->width() - columns.right));
    const StickyBands innerBands = detect(inner, options);
    if (innerBands.top >= bands.top && innerBands.bottom >= bands.bottom) return {bands, columns};
    bands = {std::min(bands.top, innerBands.top), std::min(bands.bottom, innerBands.bottom)};
    return {bands, detectColumns(frames, bands, options)};
}

StickyBandDetector::FixedParts StickyBandDetector::detectFixed(const GrayFrame& a, const GrayFrame& b) {
    StickyBandOptions twoFrames;
    twoFrames.requiredPairs = 1;
    return detectFixed(std::vector<const GrayFrame*>{&a, &b}, twoFrames);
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
