#pragma once

#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPImaging/PixelView.h"
#include "KPImaging/RasterImage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kp {

// A flat 8-bit RGBA copy of a raster, premultiplied and sRGB-encoded, with one luma value per pixel beside
// it: the source of every pixel measurement. Built once per document revision; reads are index arithmetic
// only. Copies share the pixels.
class PixelBuffer {
public:
    // Absent when the image has no pixels or its pixels cannot be held in memory.
    [[nodiscard]] static std::optional<PixelBuffer> make(const RasterImage& image);
    // The view's bytes taken as sRGB-encoded; absent when they cannot be held in memory.
    [[nodiscard]] static std::optional<PixelBuffer> make(const PixelView& pixels);

    [[nodiscard]] std::int64_t width() const { return width_; }
    [[nodiscard]] std::int64_t height() const { return height_; }
    // Row by row from the top, each pixel as red, green, blue, alpha.
    [[nodiscard]] std::span<const std::uint8_t> bytes() const;
    // 0.2126 R + 0.7152 G + 0.0722 B of the encoded bytes in 32-bit floating point, so 0 to 255.
    [[nodiscard]] std::span<const float> luminance() const;

    [[nodiscard]] bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    [[nodiscard]] std::optional<RGBA8> color(std::int64_t x, std::int64_t y) const;
    // The pixel that contains the point (its floor).
    [[nodiscard]] std::optional<RGBA8> color(ImagePoint at) const;
    // 0 outside the buffer.
    [[nodiscard]] float luma(std::int64_t x, std::int64_t y) const {
        return contains(x, y) ? luma_[static_cast<std::size_t>(y * width_ + x)] : 0.0f;
    }

private:
    struct Storage;
    PixelBuffer(std::shared_ptr<const Storage> storage, std::int64_t width, std::int64_t height);

    std::shared_ptr<const Storage> storage_;
    const std::uint8_t* bytes_ = nullptr;
    const float* luma_ = nullptr;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
};

namespace detail {
// The whole part of a coordinate (fraction cut off toward zero), absent when it is not finite or too large to
// be any pixel's index; such positions lie outside every buffer.
[[nodiscard]] std::optional<std::int64_t> wholePart(double coordinate);
} // namespace detail

} // namespace kp
