#pragma once

#include "KPMeasure/PixelBuffer.h"

#include <optional>

namespace kp {

enum class Axis { horizontal, vertical };

// A run of similar pixels along one axis. `start` is the first pixel of the run and `end` lies just past it;
// the other coordinate is the measured point's own.
struct RulerReading {
    Axis axis = Axis::horizontal;
    ImagePx length;
    ImagePoint start;
    ImagePoint end;
    friend bool operator==(const RulerReading&, const RulerReading&) = default;
};

// Measures the flat-coloured area under a point along one axis: the gap between two elements, a button's
// face.
namespace RulerEngine {

// About a tenth of the luma range.
inline constexpr float defaultThreshold = 24.0f;

// Pixels count as similar while their luma lies within the threshold of the start pixel's (not of their
// neighbour's), so a gentle gradient still ends the run once it has drifted far enough. Absent outside the
// buffer.
[[nodiscard]] std::optional<RulerReading> measure(ImagePoint from, Axis axis, const PixelBuffer& buffer,
                                                  float threshold = defaultThreshold);

} // namespace RulerEngine

} // namespace kp
