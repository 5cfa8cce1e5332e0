#pragma once

#include "KPImaging/PixelLayout.h"
#include "KPImaging/PixelRect.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class QImage;

namespace kp {

// Borrowed pixels: rows of 8-bit, four-channel pixels, top row first, owned by whatever handed the view out
// (a raster image, a captured frame, a test fixture), which must keep them unchanged while the view lives.
// This is how frames reach the stitcher, the recognisers and the measuring buffer without a copy. Every
// view holds at least one pixel and rows long enough for its width; crops are stride arithmetic.
class PixelView {
public:
    // None for null data, a side below 1, rows shorter than width × 4 bytes, or an extent larger than the
    // address space.
    [[nodiscard]] static std::optional<PixelView> make(const std::uint8_t* data, int width, int height,
                                                       std::ptrdiff_t bytesPerRow, PixelLayout layout);

    [[nodiscard]] const std::uint8_t* data() const { return data_; }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    // Bytes from the start of one row to the start of the next; at least width × 4.
    [[nodiscard]] std::ptrdiff_t bytesPerRow() const { return bytesPerRow_; }
    [[nodiscard]] PixelLayout layout() const { return layout_; }

    // Precondition: 0 ≤ y < height.
    [[nodiscard]] const std::uint8_t* row(std::int64_t y) const { return data_ + y * bytesPerRow_; }
    // Writes row y (0 ≤ y < height) to target as width × 4 bytes of RGBA, whatever the layout.
    void copyRowAsRGBA(std::int64_t y, std::uint8_t* target) const;

    // The pixels of rect, sharing these. None when rect is empty or reaches outside the view: a crop is
    // never clipped, so a caller's wrong rectangle cannot pass for a smaller right one.
    [[nodiscard]] std::optional<PixelView> cropped(PixelRect rect) const;

    friend bool operator==(const PixelView&, const PixelView&) = default;

private:
    PixelView(const std::uint8_t* data, int width, int height, std::ptrdiff_t bytesPerRow, PixelLayout layout)
        : data_(data), width_(width), height_(height), bytesPerRow_(bytesPerRow), layout_(layout) {}

    const std::uint8_t* data_;
    int width_;
    int height_;
    std::ptrdiff_t bytesPerRow_;
    PixelLayout layout_;
};

// The image's own pixels, read in place (never detaching a shared image), for the 32-bit formats whose bytes
// are premultiplied RGBA or BGRA: RGBA8888_Premultiplied, RGBX8888, and on a little-endian machine
// ARGB32_Premultiplied and RGB32 (as BGRX: opaque, whatever its fourth byte holds). None for a null image and
// for every other format (straight alpha included); convert such an image first.
[[nodiscard]] std::optional<PixelView> pixelView(const QImage& image);

} // namespace kp
