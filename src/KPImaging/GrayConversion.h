#pragma once
// The one conversion of screen pixels to 8-bit gray that the stitcher compares and the recognisers read.

#include "KPImaging/PixelView.h"

#include <cstddef>
#include <cstdint>

namespace kp::GrayConversion {

// Rows begin … end − 1 of `frame` into the gray rows of `target`, which holds frame.width() bytes a row,
// rows back to back from row 0: Rec. 601 luma of the stored (premultiplied) components, rounded to nearest.
void convertRows(const PixelView& frame, std::uint8_t* target, std::int64_t begin, std::int64_t end);

// `count` opaque pixels stored as bytes B, G, R and one unused byte, as an X server on a little-endian
// machine writes them, rewritten in place as R, G, B, 255, with each pixel's gray level (the one
// convertRows gives for the result) written to `gray`. One pass over the pixels for both: a shot that needs
// its gray rows too is read once.
void convertBGRXToRGBAWithGray(std::uint8_t* pixels, std::size_t count, std::uint8_t* gray);

} // namespace kp::GrayConversion
