#pragma once

#include "KPGeometry/PixelScale.h"
#include "KPImaging/ImageCodecError.h"
#include "KPImaging/ImageFormat.h"
#include "KPImaging/RasterImage.h"

#include <QByteArray>

#include <expected>
#include <filesystem>

namespace kp::ImageCodec {

// The longest side libjpeg-turbo writes or reads (a little under the format's own 65,535).
inline constexpr int jpegMaxDimension = 65500;

// PNG or JPEG file bytes. Above scale 1 the resolution 72 × scale dpi is recorded (a pHYs chunk,
// the JFIF density); quality (0 to 1) applies to JPEG only.
[[nodiscard]] std::expected<QByteArray, ImageCodecError> encode(const RasterImage& image, ImageFormat format,
                                                                double quality);
// The file's image with the caller's scale; the scale recorded in the file is not read.
[[nodiscard]] std::expected<RasterImage, ImageCodecError> decode(const std::filesystem::path& file,
                                                                 PixelScale pixelScale);
// JPEG when a 64 × 64 nearest-pixel thumbnail has more than 1800 distinct colours (photographic
// content) and JPEG can hold the image, otherwise PNG.
[[nodiscard]] ImageFormat automaticFormat(const RasterImage& image);

} // namespace kp::ImageCodec
