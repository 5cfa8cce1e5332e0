#pragma once

#include "KPImaging/PixelView.h"

#include <cstdint>
#include <vector>

namespace kp {

// 8-bit gray pixels, top row first, rows packed. What the code reader and the text engine both work on:
// one byte a pixel is a quarter of the memory traffic of RGBA, and every later pass reads it.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    [[nodiscard]] static GrayImage of(const PixelView& image);

    // The image `factor` times as wide and tall (factor ≥ 1), interpolated with a Catmull-Rom cubic: text a
    // few pixels tall keeps the shape of its strokes, where a box filter would blur them together.
    [[nodiscard]] GrayImage enlarged(int factor) const;

    [[nodiscard]] std::uint8_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    [[nodiscard]] const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
    }
    [[nodiscard]] std::uint8_t* row(int y) { return pixels.data() + static_cast<std::ptrdiff_t>(y) * width; }
};

} // namespace kp
