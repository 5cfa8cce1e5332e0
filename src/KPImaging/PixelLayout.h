#pragma once

namespace kp {

// Byte order of one 32-bit pixel in memory, alpha premultiplied. Captures usually arrive as BGRA (the X
// server's native order, QImage's ARGB32 on a little-endian machine); raster images and the stitch canvas
// store RGBA. The fourth byte of an opaque format (RGBX, BGRX) is always 255, so it reads as alpha too.
enum class PixelLayout { rgba, bgra };

} // namespace kp
