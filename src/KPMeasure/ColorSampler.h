#pragma once

#include "KPMeasure/PixelBuffer.h"

#include <optional>

namespace kp {

// The two colour pickers that read a pixel buffer. Positions outside the buffer are skipped, so a point near
// an edge samples only the part of its area that lies inside.
namespace ColorSampler {

// The 10th percentile from the dark end of the (2 radius + 1)² square around the point: the ink of dark
// anti-aliased text on a light ground, clear of its few darkest fringe pixels. Absent without any sample.
[[nodiscard]] std::optional<RGBA8> textColor(const PixelBuffer& buffer, ImagePoint around, int radius);

// The mean of the rectangle's pixels taken in linear light, opaque; absent when no pixel lies inside.
[[nodiscard]] std::optional<RGBA8> averageColor(const PixelBuffer& buffer, ImageRect rect);

} // namespace ColorSampler

} // namespace kp
