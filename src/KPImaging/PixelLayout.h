#pragma once

#include <bit>
#include <cstdint>

namespace kp {

// Byte order of one 32-bit pixel in memory, alpha premultiplied. Captures usually arrive as BGRA (the X
// server's native order, QImage's ARGB32 on a little-endian machine); raster images and the stitch canvas
// store RGBA. The fourth byte of RGBX is always 255, so it reads as alpha too. BGRX is opaque whatever its
// fourth byte holds: an X server's 24-bit screen leaves that byte undefined, and QImage's RGB32 means
// 255 by it; a copy as RGBA writes 255 there.
enum class PixelLayout { rgba, bgra, bgrx };

// The fourth byte in memory of a 32-bit pixel word, all bits set: what makes a BGRX pixel opaque as RGBA.
inline constexpr std::uint32_t fourthByteOfWord =
    std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

} // namespace kp
