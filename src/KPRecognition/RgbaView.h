#pragma once

#include <cstddef>
#include <cstdint>

namespace kp {

// A rectangle of whole pixels inside an RgbaView.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A non-owning view of 8-bit RGBA pixels (alpha last, premultiplied or not), top row first.
// The engines read it in place, so handing a frame to them costs no copy.
struct RgbaView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;

    [[nodiscard]] bool isEmpty() const { return width < 1 || height < 1; }

    // The pixels of r, which must lie inside the view: stride arithmetic, no copy.
    [[nodiscard]] RgbaView cropped(PixelRect r) const {
        return {data + static_cast<std::ptrdiff_t>(r.top) * bytesPerRow +
                    static_cast<std::ptrdiff_t>(r.left) * 4,
                r.width, r.height, bytesPerRow};
    }
};

class RasterImage;

// The pixels of a raster image, read in place (its bitmap is premultiplied RGBA).
[[nodiscard]] RgbaView rgbaView(const RasterImage& image);

} // namespace kp
