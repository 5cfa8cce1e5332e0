#pragma once
// The libpng and libjpeg-turbo halves of ImageCodec. They work on a QImage in
// Format_RGBA8888_Premultiplied so that they can be tested and measured without the value types.

#include "KPImaging/ImageCodecError.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace kp::codec {

// pixelsPerPoint > 1 writes a pHYs chunk of 72 × pixelsPerPoint dots per inch.
[[nodiscard]] std::expected<QByteArray, ImageCodecError> encodePng(const QImage& image,
                                                                   double pixelsPerPoint);
// quality is between 0 and 1; pixelsPerPoint > 1 writes a JFIF density of 72 × pixelsPerPoint.
[[nodiscard]] std::expected<QByteArray, ImageCodecError> encodeJpeg(const QImage& image,
                                                                    double pixelsPerPoint, double quality);

// The most pixels a decoded image may have, checked against the file's header before anything is
// allocated: 2^28 (1 GiB of RGBA), room for a stitched capture of 65,535 rows at 4K width.
inline constexpr std::uint64_t maximumPixelCount = std::uint64_t{1} << 28;
// The largest ancillary chunk a PNG may make libpng allocate (text, profiles, unknown chunks).
inline constexpr std::size_t maximumPngChunkBytes = 8 << 20;

// A null image for anything that is not a complete, intact file of that format, or that declares more
// than maximumPixelCount pixels.
[[nodiscard]] QImage decodePng(std::span<const std::uint8_t> bytes);
[[nodiscard]] QImage decodeJpeg(std::span<const std::uint8_t> bytes);

[[nodiscard]] bool looksLikePng(std::span<const std::uint8_t> bytes);
[[nodiscard]] bool looksLikeJpeg(std::span<const std::uint8_t> bytes);

// Dots per inch for a pixel scale: the resolution 72 dpi stands for one point per pixel.
[[nodiscard]] double dotsPerInch(double pixelsPerPoint);

} // namespace kp::codec
