#pragma once

#include "KPDocument/ShotDocument.h"

namespace kp::Compositor {

// image joined to base at the edge on opaque white, both at their own pixel size: at the right
// top-aligned, at the bottom each centred (the halves rounded down). The base's pixel scale and
// colour space; none when a side of either is empty or the bitmap cannot be made.
[[nodiscard]] std::optional<RasterImage> append(const RasterImage& image, const RasterImage& base,
                                                AppendEdge edge);

// Where base lands in the joined canvas.
[[nodiscard]] ImageVector baseOffset(const ImageSize& image, const ImageSize& base, AppendEdge edge);

} // namespace kp::Compositor
