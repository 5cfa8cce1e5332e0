/*
 * Finds how many rows the content moved up between two frames, in a cheap pass and an exact one.
 * The cheap pass ranks offsets by comparing column-bucket means on a sample of informative rows;
 * the exact pass compares gray pixels for one offset. `movement` chains the two and takes the
 * first ranked offset that the pixels confirm with enough distinct rows. Overlaps with nothing but
 * flat rows are left to `flatAgreement`. The activity passed in must describe the later frame,
 * because its row numbers index that frame and the offset is added to reach the earlier one.
 */
#include "KPStitch/OffsetSearch.h"

#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowActivity.h"
#include "KPStitch/RowDescriptors.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kp {

namespace {

constexpr std::int64_t leastFlatRows = 64;
// Informative rows whose bucket means are compared per offset while searching.
constexpr std::int64_t searchedRows = 32;
// Sampled rows are a subset of the compared ones, so their mean may lie above the pixels' mean: the
// search keeps offsets up to twice the tolerance and lets the pixels decide.
constexpr double searchSlack = 2.0;

// Running result of a row comparison. An abandoned or empty comparison has an infinite value, so a
// partial total cannot pass for a good match.
struct Mean {
    double total = 0.0;
    std::int64_t rows = 0;
    bool gaveUp = false;
    [[nodiscard]] double value() const {
        return gaveUp || rows == 0 ? std::numeric_limits<double>::infinity()
                                   : total / static_cast<double>(rows);
    }
};

// Up to `n` rows spread evenly over `rows`, compared at `offset`; stops once the mean can no longer come
// within `tolerance`, since no row error is negative. Informative rows (`content` given) are compared where
// they change, flat ones over the whole width.
Mean compareSpread(const GrayFrame& previous, const GrayFrame& next, std::span<const std::int64_t> rows,
                   std::int64_t n, std::int64_t offset, double tolerance, const RowActivity* content) {
    Mean mean;
    const auto count = static_cast<std::int64_t>(rows.size());
    n = std::min(n, count);
    // The limit is for the whole sample, not for the rows so far: with tolerance 2 and 100 rows,
    // comparing stops as soon as the total exceeds 200, even at row 10.
    const double limit = tolerance * static_cast<double>(n);
    for (std::int64_t j = 0; j < n; ++j) {
        // Since n is at most count, no row is picked twice: 1000 rows sampled 300 times gives
        // indices 0, 3, 6, 10 and so on up to 996.
        const auto i = static_cast<std::size_t>(j * count / n);
        const std::int64_t r = rows[i];
        // Rows outside either frame end the comparison before a row pointer is formed from them.
        if (r < 0 || r + offset >= previous.height() || r >= next.height()) {
            mean.gaveUp = true;
            return mean;
        }
        // Takes the span and index rather than the row number, because RowActivity finds the row's
        // bucket mask from the span's position in its own list.
        mean.total += content ? content->contentDifference(rows, i, previous.row(r + offset), next.row(r))
                              : GrayMath::rowDifference(previous.row(r + offset), next.row(r), next.width());
        ++mean.rows;
        if (mean.total > limit) {
            mean.gaveUp = true;
            return mean;
        }
    }
    return mean;
}

// Averages over all buckets, unlike contentBucketDifference: a flat row has no changing buckets to
// single out.
float bucketDifference(const float* a, const float* b, std::int64_t buckets) {
    float total = 0.0f;
    for (std::int64_t k = 0; k < buckets; ++k)
        total += std::abs(a[k] - b[k]);
    return total / static_cast<float>(buckets);
}

} // namespace

OverlapEvidence OffsetSearch::verify(const GrayFrame& previous, const GrayFrame& next,
                                     const RowActivity& activity, std::int64_t offset, StickyBands bands,
                                     double tolerance) {
    OverlapEvidence evidence;
    if (previous.width() != next.width() || offset <= 0 || offset >= previous.height()) return evidence;
    const std::int64_t top = bands.top, bottom = bands.bottom;
    // With both heights 1000, a bottom band of 50 and offset 200, end is min(750, 950) = 750. Row
    // 749 then meets row 949 of `previous`, the last one above its band.
    const std::int64_t end = std::min(previous.height() - bottom - offset, next.height() - bottom);
    if (end - top <= 0) return evidence;

    const auto informative = activity.informativeIn(top, end);
    const auto flat = activity.flatIn(top, end);
    const auto informativeCount = static_cast<std::int64_t>(informative.size());
    // Flat rows keep a share even when informative rows could fill the quota. With 580 informative
    // and 300 flat rows, 64 flat and 536 informative are compared; with 100 and 1000 it is 500 and
    // 100.
    const std::int64_t flatRows = std::min(static_cast<std::int64_t>(flat.size()),
                                           std::max(leastFlatRows, checkedRows - informativeCount));
    const std::int64_t informativeRows = std::min(informativeCount, checkedRows - flatRows);
    // Set before any comparison, so both counts cover the whole overlap and are filled in even
    // when the check fails.
    evidence.support = informativeCount;
    evidence.distinct = activity.distinctIn(informative);

    const Mean moving =
        compareSpread(previous, next, informative, informativeRows, offset, tolerance, &activity);
    evidence.rows = moving.rows;
    if (moving.gaveUp) return evidence;
    const Mean still = compareSpread(previous, next, flat, flatRows, offset, tolerance, nullptr);
    evidence.rows += still.rows;
    // A tiny overlap can yield no rows at all, since an informative row trimmed at the edge of the
    // range is not listed as flat either.
    if (still.gaveUp || evidence.rows == 0) return evidence;
    // Flat rows can only veto an offset; their mean becomes the error just when no informative row
    // was compared. Passing therefore does not imply `supported()`.
    evidence.error = moving.rows > 0 ? moving.value() : still.value();
    evidence.passed = true;
    return evidence;
}

std::vector<OffsetSearch::Plausible>
OffsetSearch::plausibleOffsets(const RowDescriptors& previous, const RowDescriptors& next,
                               const RowActivity& activity, StickyBands bands, std::int64_t minimumOffset,
                               std::int64_t maximumOffset, double tolerance, std::size_t limit) {
    std::vector<Plausible> found;
    if (previous.bucketCount() != next.bucketCount() || limit == 0) return found;
    const std::int64_t top = bands.top, bottom = bands.bottom;
    const double threshold = tolerance * searchSlack;
    for (std::int64_t k = std::max<std::int64_t>(1, minimumOffset); k <= maximumOffset; ++k) {
        const std::int64_t end = std::min(previous.rowCount() - bottom - k, next.rowCount() - bottom);
        if (end - top < minimumOverlap) break; // the overlap only shrinks from here on
        const auto rows = activity.informativeIn(top, end);
        // An overlap without informative rows cannot rank an offset, and n would be 0 in the
        // division below.
        if (rows.empty()) continue;
        const auto count = static_cast<std::int64_t>(rows.size());
        const std::int64_t n = std::min(count, searchedRows);
        double total = 0.0;
        for (std::int64_t j = 0; j < n && total <= threshold * static_cast<double>(n); ++j) {
            const auto i = static_cast<std::size_t>(j * count / n);
            const std::int64_t r = rows[i];
            total += activity.contentBucketDifference(rows, i, next.row(r), previous.row(r + k));
        }
        // After an early stop the total already exceeds threshold × n, so dividing by the full n
        // still gives an error above the threshold and the offset is dropped.
        const double error = total / static_cast<double>(n);
        if (error <= threshold) found.push_back({k, error, count});
    }
    // Offsets are unique, so the last criterion settles every tie and the order does not depend on
    // how std::sort treats equal elements.
    std::sort(found.begin(), found.end(), [](const Plausible& a, const Plausible& b) {
        if (a.error != b.error) return a.error < b.error;
        if (a.support != b.support) return a.support > b.support;
        return a.offset < b.offset;
    });
    if (found.size() > limit) found.resize(limit);
    return found;
}

std::optional<std::int64_t> OffsetSearch::movement(const GrayFrame& from, const GrayFrame& to,
                                                   std::int64_t minimumOffset, double tolerance,
                                                   StickyBands bands) {
    if (from.width() != to.width()) return std::nullopt;
    const RowDescriptors before(from, RowDescriptors::defaultBucketCount);
    const RowDescriptors after(to, RowDescriptors::defaultBucketCount);
    // Built from `after`, whose rows are the ones looked up at an offset in `before`.
    const RowActivity activity(after, bands.top, to.height() - bands.bottom);
    constexpr std::size_t tried = 16;
    for (const Plausible& p : plausibleOffsets(before, after, activity, bands, minimumOffset,
                                               to.height() - bands.top - bands.bottom, tolerance, tried)) {
        const OverlapEvidence evidence = verify(from, to, activity, p.offset, bands, tolerance);
        // Candidates come in order of bucket error, so this returns the first confirmed one, not
        // the one with the smallest pixel error. Requiring support rejects offsets that agree on
        // too few clearly changing rows.
        if (evidence.passed && evidence.supported()) return p.offset;
    }
    return std::nullopt;
}

std::optional<std::int64_t> OffsetSearch::flatAgreement(const RowDescriptors& previous,
                                                        const RowDescriptors& next,
                                                        const RowActivity& activity, StickyBands bands,
                                                        std::int64_t minimumOffset,
                                                        std::int64_t maximumOffset, double tolerance) {
    if (previous.bucketCount() != next.bucketCount()) return std::nullopt;
    const std::int64_t buckets = next.bucketCount();
    const std::int64_t top = bands.top, bottom = bands.bottom;
    for (std::int64_t k = std::max<std::int64_t>(1, minimumOffset); k <= maximumOffset; ++k) {
        const std::int64_t end = std::min(previous.rowCount() - bottom - k, next.rowCount() - bottom);
        if (end - top < minimumOverlap) break;
        // Skips rather than stops: a larger offset shortens the overlap from below and may leave
        // the informative rows outside it.
        if (!activity.informativeIn(top, end).empty()) continue;
        const auto rows = activity.flatIn(top, end);
        const auto count = static_cast<std::int64_t>(rows.size());
        const std::int64_t n = std::min(count, searchedRows);
        if (n == 0) continue;
        double total = 0.0;
        for (std::int64_t j = 0; j < n; ++j) {
            const std::int64_t r = rows[static_cast<std::size_t>(j * count / n)];
            total += bucketDifference(next.row(r), previous.row(r + k), buckets);
        }
        // Applies the plain tolerance without the search slack, because no pixel check follows
        // here.
        if (total / static_cast<double>(n) <= tolerance) return k;
    }
    return std::nullopt;
}

} // namespace kp
