#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace kp {

// Room for a shot's gray levels, one byte a pixel, row after row (GrayConversion's levels of the shot's
// final pixels). A screen reader that converts the shot's rows itself fills it in the same pass, band by
// band from the top as the server delivers them, so that a consumer needing the gray of every shot does
// not pass over its pixels a second time. A service may leave it alone, or fill only the top rows (another
// back end, a fallback transport, a pointer drawn in afterwards): a consumer checks `width` and `rows`.
struct CaptureGrayRows {
    std::vector<std::uint8_t> pixels; // resized by whoever fills it; reused buffers keep their capacity
    int width = 0;
    int rows = 0; // filled from the top

    // Asked by a consumer that only compares and stitches its shots: a reader that can leaves the pixels
    // as the server wrote them, B, G, R and an undefined byte, and makes only the gray rows from them. Most
    // shots of a scrolling capture are compared and thrown away, and so are never converted. The shot then
    // comes in `frame` (Format_RGB32, read as PixelLayout::bgrx: opaque, whatever the fourth byte holds),
    // with every gray row filled, and the capture result's image is empty. Not for display: painting
    // takes the fourth byte for alpha. A reader that cannot leaves `frame` null and converts as before.
    bool serverOrder = false;
    QImage frame;
};

} // namespace kp
