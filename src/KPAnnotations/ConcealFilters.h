#pragma once

// The filters behind concealment, on premultiplied RGBA (QImage::Format_RGBA8888_Premultiplied).
// Averaging premultiplied components is exact for partly transparent pixels, so neither filter
// converts. Both run in time linear in the pixel count, whatever the block size or radius, so that a
// conceal annotation can be re-rendered on every step of a drag.

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>

namespace kp::ConcealFilters {

// One pixel's four stored (premultiplied) components.
struct Premultiplied {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Premultiplied&, const Premultiplied&) = default;
};

// Blocks of blockSize × blockSize pixels, aligned to the image's top-left corner, each filled with the
// mean of the pixels it covers (the blocks along the right and bottom edges are cut short). A block
// size below 2 counts as 2. A null image when the result cannot be allocated.
[[nodiscard]] QImage pixellate(const QImage& source, int blockSize);

// A Gaussian blur of standard deviation sigma, approximated by three successive box blurs in each
// direction; pixels beyond the edges repeat the edge pixels, so the borders do not fade to
// transparency. A sigma below 1 counts as 1. A null image when the result cannot be allocated.
[[nodiscard]] QImage gaussianBlur(const QImage& source, double sigma);

// The mean of the stored components over the whole image; none for an empty image.
[[nodiscard]] std::optional<Premultiplied> average(const QImage& source);

// The widths (odd) of the three box blurs whose succession approximates a Gaussian of that sigma.
[[nodiscard]] std::array<int, 3> boxWidths(double sigma);

} // namespace kp::ConcealFilters
