#pragma once

#include <cstdint>

namespace kp {

// Byte order of one 32-bit pixel in memory. Captures usually arrive as BGRA (the X server's native order,
// QImage's ARGB32 on a little-endian machine); the stitch canvas stores RGBA. Both carry premultiplied alpha.
enum class PixelLayout { rgba, bgra };

// A non-owning view of 8-bit, four-channel pixel rows: the seam between whatever holds a frame (a captured
// image, a test fixture) and the stitching engine. Crops are stride arithmetic; nothing is copied.
struct FrameView {
    const std::uint8_t* data = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t stride = 0; // bytes from one row to the next
    PixelLayout layout = PixelLayout::rgba;

    [[nodiscard]] bool isEmpty() const { return data == nullptr || width <= 0 || height <= 0; }
    [[nodiscard]] const std::uint8_t* row(std::int64_t y) const { return data + y * stride; }

    // Rows first … first + count − 1, clamped to the view.
    [[nodiscard]] FrameView rows(std::int64_t first, std::int64_t count) const {
        if (first < 0) {
            count += first;
            first = 0;
        }
        if (first > height) first = height;
        if (count > height - first) count = height - first;
        if (count < 0) count = 0;
        return {data + first * stride, width, count, stride, layout};
    }
};

} // namespace kp
