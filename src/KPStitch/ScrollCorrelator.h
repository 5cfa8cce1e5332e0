#pragma once

#include "KPBase/EnumCases.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kp {

class RowDescriptors;

// Offset convention: offset k means row sampleOrigin + r of the newer frame shows what row
// sampleOrigin + k + r of the older frame showed. Positive offsets are forward scrolling.
struct CorrelationOptions {
    std::int64_t minimumOffset = 1;
    std::optional<std::int64_t> maximumOffset; // absent: the older frame's row count
    std::int64_t compareRows = 256;
    std::int64_t minimumOverlapRows = 48;
    std::int64_t sampleOrigin = 0; // negative counts as 0
    double minimumScore = 0.55;
    double minimumMargin = 0.03;
    std::int64_t peakSeparation = 6;
    double ambiguityEpsilon = 0.02;
    float minimumVariance = 4.0f; // per value, in gray levels squared

    bool operator==(const CorrelationOptions&) const = default;
};

struct ScrollAlignment {
    enum class Confidence { high, low, ambiguous, indeterminate };

    std::int64_t offset = 0;
    double score = 0.0;
    double runnerUp = -1.0;
    std::int64_t contenders = 0;
    Confidence confidence = Confidence::indeterminate;

    [[nodiscard]] double margin() const { return score - runnerUp; }

    [[nodiscard]] static std::string_view rawValue(Confidence confidence);
    [[nodiscard]] static std::optional<Confidence> confidenceFrom(std::string_view rawValue);

    bool operator==(const ScrollAlignment&) const = default;
};

template <> struct EnumCases<ScrollAlignment::Confidence> {
    using C = ScrollAlignment::Confidence;
    static constexpr std::array all{C::high, C::low, C::ambiguous, C::indeterminate};
};

namespace ScrollCorrelator {

// No value when the frames cannot be compared at all (different bucket counts, too few rows); an
// indeterminate alignment when they can be compared but carry no usable signal.
[[nodiscard]] std::optional<ScrollAlignment> align(const RowDescriptors& previous, const RowDescriptors& next,
                                                   const CorrelationOptions& options = {});

} // namespace ScrollCorrelator

} // namespace kp
