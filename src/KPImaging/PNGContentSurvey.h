#pragma once

#include "KPImaging/PNGImageData.h"

#include <cstdint>

namespace kp {

// Looks at an image's rows before it is written as PNG, to choose how: without an alpha channel when
// every pixel is opaque, and with run-length matching when it looks like a photo (hardly a pixel equals
// its left neighbour, on every 16th row).
class PNGContentSurvey {
public:
    // `rgba`: `width` pixels of 8-bit RGBA, alpha last; rows in order, y from 0.
    void addRow(const std::uint8_t* rgba, std::int64_t width, std::int64_t y);

    [[nodiscard]] bool opaque() const { return opaque_; }
    // Fewer than one pixel in eight like its left neighbour, and opaque.
    [[nodiscard]] bool looksLikePhoto() const;
    [[nodiscard]] PNGImageData::Compression compression() const;

    // Measured over an interface, a photo and a busy desktop (bench/KPImaging), against libpng's writer at
    // its defaults (level 6, Z_FILTERED, the five filters): with the same filter choice, level 6 and
    // Z_FILTERED give the same size, and the time is what zlib needs alone, 0.6 to 0.7 of libpng's. Lower
    // levels, or the default strategy, grow the busy desktop and the photo by 0.2 to 11 %. On a photo
    // run-length matching gives a file as small in less than a fifth of the time.
    static constexpr PNGImageData::Compression screenCompression{6, Z_FILTERED};
    static constexpr PNGImageData::Compression photoCompression{6, Z_RLE};

private:
    bool opaque_ = true;
    std::uint64_t repeats_ = 0;
    std::uint64_t sampled_ = 0;
};

} // namespace kp
