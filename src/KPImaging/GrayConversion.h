#pragma once
// The one conversion of screen pixels to 8-bit gray that the stitcher compares and the recognisers read.

#include "KPImaging/PixelView.h"

#include <cstdint>

namespace kp::GrayConversion {

// Rows begin … end − 1 of `frame` into the gray rows of `target`, which holds frame.width() bytes a row,
// rows back to back from row 0: Rec. 601 luma of the stored (premultiplied) components, rounded to nearest.
void convertRows(const PixelView& frame, std::uint8_t* target, std::int64_t begin, std::int64_t end);

} // namespace kp::GrayConversion
