#include "KPStitch/ScrollCorrelator.h"

#include "KPStitch/RowDescriptors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kp {

namespace {

// Independent lanes let the compiler use vector registers without reassociating floating-point sums
// (which it may not do without -ffast-math); the lanes are added in a fixed order at the end.
// 32 lanes fill eight SSE or four AVX registers, enough to hide the latency of the additions. The dot
// product, the one pass per offset, also gets an AVX2 build chosen at load time on machines that have it.
constexpr int lanes = 32;

[[gnu::target_clones("avx2", "default")]] float dotProduct(const float* a, const float* b,
                                                           std::int64_t count) {
    float acc[lanes] = {};
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (int j = 0; j < lanes; ++j)
            acc[j] += a[i + j] * b[i + j];
    }
    float total = 0.0f;
    for (int j = 0; j < lanes; ++j)
        total += acc[j];
    for (; i < count; ++i)
        total += a[i] * b[i];
    return total;
}

void sumAndSquares(const float* a, std::int64_t count, float& sum, float& squares) {
    float s[lanes] = {}, q[lanes] = {};
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (int j = 0; j < lanes; ++j) {
            s[j] += a[i + j];
            q[j] += a[i + j] * a[i + j];
        }
    }
    sum = 0.0f;
    squares = 0.0f;
    for (int j = 0; j < lanes; ++j) {
        sum += s[j];
        squares += q[j];
    }
    for (; i < count; ++i) {
        sum += a[i];
        squares += a[i] * a[i];
    }
}

constexpr ScrollAlignment indeterminate{0, 0.0, -1.0, 0, ScrollAlignment::Confidence::indeterminate};

ScrollAlignment summarise(const std::vector<double>& scores, std::int64_t first, std::int64_t last,
                          const CorrelationOptions& options) {
    std::int64_t best = first;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t i = first; i <= last; ++i) {
        if (scores[i] > bestScore) { // a NaN never compares greater
            bestScore = scores[i];
            best = i;
        }
    }
    if (!(bestScore > -std::numeric_limits<double>::infinity())) bestScore = scores[best];

    double runnerUp = -1.0;
    std::int64_t contenders = 0;
    const double negativeInfinity = -std::numeric_limits<double>::infinity();
    for (std::int64_t i = first; i <= last; ++i) {
        if (std::abs(i - best) < options.peakSeparation) continue;
        const double left = i > first ? scores[i - 1] : negativeInfinity;
        const double right = i < last ? scores[i + 1] : negativeInfinity;
        if (scores[i] >= left && scores[i] >= right) {
            runnerUp = std::max(runnerUp, scores[i]);
            if (scores[i] >= bestScore - options.ambiguityEpsilon) ++contenders;
        }
    }

    auto confidence = ScrollAlignment::Confidence::high;
    if (options.minimumScore > bestScore)
        confidence = ScrollAlignment::Confidence::low;
    else if (contenders > 0 || options.minimumMargin > bestScore - runnerUp)
        confidence = ScrollAlignment::Confidence::ambiguous;
    return {best, bestScore, runnerUp, contenders, confidence};
}

} // namespace

std::string_view ScrollAlignment::rawValue(Confidence confidence) {
    switch (confidence) {
    case Confidence::high:
        return "high";
    case Confidence::low:
        return "low";
    case Confidence::ambiguous:
        return "ambiguous";
    case Confidence::indeterminate:
        return "indeterminate";
    }
    return {};
}

std::optional<ScrollAlignment::Confidence> ScrollAlignment::confidenceFrom(std::string_view text) {
    return caseNamed<Confidence>(text, &ScrollAlignment::rawValue);
}

std::optional<ScrollAlignment> ScrollCorrelator::align(const RowDescriptors& previous,
                                                       const RowDescriptors& next,
                                                       const CorrelationOptions& options) {
    if (previous.bucketCount() != next.bucketCount()) return std::nullopt;
    const std::int64_t P = previous.rowCount();
    const std::int64_t Q = next.rowCount();
    const std::int64_t B = previous.bucketCount();
    const std::int64_t o = std::max<std::int64_t>(0, options.sampleOrigin);
    // Offsets below zero have no place in the score table.
    const std::int64_t minimumOffset = std::max<std::int64_t>(0, options.minimumOffset);

    const std::int64_t M = std::min(options.maximumOffset.value_or(P), P - o - options.minimumOverlapRows);
    if (M < minimumOffset) return std::nullopt;
    const std::int64_t T = std::min({options.compareRows, Q - o, P - o - minimumOffset});
    if (T < options.minimumOverlapRows || T < 1) return std::nullopt;

    std::vector<double> scores(static_cast<std::size_t>(M + 1), -1.0);

    const std::int64_t count = T * B;
    const float N = static_cast<float>(count);
    const float* templateValues = next.row(o);
    float St, Stt;
    sumAndSquares(templateValues, count, St, Stt);
    const float Dt = Stt - St * St / N;
    if (!(Dt / N >= options.minimumVariance)) return indeterminate;

    // Window sums come from per-row sums, so each offset costs one full pass (the dot product) instead of
    // three; the row sums are still single-precision sums of the same values.
    const std::int64_t lastScored = std::min(M, P - o - T);
    std::vector<float> rowSums(static_cast<std::size_t>(std::max<std::int64_t>(P, 0)));
    std::vector<float> rowSquares(rowSums.size());
    for (std::int64_t r = o + minimumOffset; r < P; ++r)
        sumAndSquares(previous.row(r), B, rowSums[r], rowSquares[r]);

    bool anyWindow = false;
    for (std::int64_t k = minimumOffset; k <= lastScored; ++k) {
        const std::int64_t start = o + k;
        float Sw = 0.0f, Sww = 0.0f;
        for (std::int64_t r = start; r < start + T; ++r) {
            Sw += rowSums[r];
            Sww += rowSquares[r];
        }
        const float Dw = Sww - Sw * Sw / N;
        if (!(Dw / N >= options.minimumVariance)) continue;
        const float Swt = dotProduct(previous.row(start), templateValues, count);
        const float r = (Swt - Sw * St / N) / std::sqrt(Dw * Dt);
        scores[k] = static_cast<double>(r);
        anyWindow = true;
    }
    if (!anyWindow) return indeterminate;
    return summarise(scores, minimumOffset, M, options);
}

} // namespace kp
