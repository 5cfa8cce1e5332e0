#pragma once

#include "KPImaging/RasterImage.h"

#include <QByteArray>

#include <optional>

namespace kp::ImageOverlayCodec {

// The picture as PNG bytes, first shrunk (high-quality, to whole pixels truncated) so that its longer
// side is at most maximumDimension; a picture that fits is encoded as it is. No resolution is recorded.
// None when the PNG cannot be written.
[[nodiscard]] std::optional<QByteArray> encode(const RasterImage& image, int maximumDimension);

// The picture of an overlay's stored bytes, for drawing. The bytes come from outside (a coded form),
// so they are checked before anything is allocated: none unless they are a complete, intact PNG of at
// most maximumBytes whose sides are at most maximumDimension.
[[nodiscard]] std::optional<RasterImage> decode(const QByteArray& png, qsizetype maximumBytes,
                                                int maximumDimension);

} // namespace kp::ImageOverlayCodec
