#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kp {

// The sRGB transfer curve: an encoded channel (0 to 1) to linear light, and back.
[[nodiscard]] double sRGBToLinear(double encoded);
[[nodiscard]] double linearToSRGB(double linear);

// One sampled pixel: 8-bit components as stored, premultiplied by alpha.
struct RGBA8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(const RGBA8&, const RGBA8&) = default;

    // "#RRGGBB" in upper-case hexadecimal; alpha is not shown.
    [[nodiscard]] std::string hexString() const;
    // WCAG 2 relative luminance of r, g, b (alpha ignored), 0 for black to 1 for white.
    [[nodiscard]] double relativeLuminance() const;
};

} // namespace kp

template <> struct std::hash<kp::RGBA8> {
    std::size_t operator()(const kp::RGBA8& c) const noexcept {
        const std::uint32_t word = (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) |
                                   (std::uint32_t{c.b} << 8) | std::uint32_t{c.a};
        return std::hash<std::uint32_t>{}(word);
    }
};
