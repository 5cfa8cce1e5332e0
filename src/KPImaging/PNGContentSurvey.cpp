/*
 * Keeps two running tallies, opacity over every row and left-neighbour repeats over every 16th, so
 * the compression choice is settled only once the last row is in.
 */
#include "KPImaging/PNGContentSurvey.h"

#include <cstring>

namespace kp {

void PNGContentSurvey::addRow(const std::uint8_t* rgba, std::int64_t width, std::int64_t y) {
    if (width <= 0) return;
    if (opaque_) {
        std::uint8_t all = 0xFF;
        for (std::int64_t x = 0; x < width; ++x)
            all &= rgba[4 * x + 3];
        opaque_ = all == 0xFF;
    }
    if (y % 16 != 0) return;
    std::uint32_t left;
    std::memcpy(&left, rgba, 4);
    for (std::int64_t x = 1; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, rgba + 4 * x, 4);
        repeats_ += pixel == left ? 1 : 0;
        left = pixel;
    }
    sampled_ += static_cast<std::uint64_t>(width);
}

// Multiplying instead of dividing keeps the test exact: of 800 sampled pixels, 99 repeats pass
// (792 < 800) and 100 do not.
bool PNGContentSurvey::looksLikePhoto() const {
    // Alpha images stay with the general choice.
    return opaque_ && sampled_ > 0 && repeats_ * 8 < sampled_;
}

PNGImageData::Compression PNGContentSurvey::compression() const {
    return looksLikePhoto() ? photoCompression : screenCompression;
}

} // namespace kp
