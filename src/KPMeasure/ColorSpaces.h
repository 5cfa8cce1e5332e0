#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>

namespace kp {

// Hue in degrees [0, 360), saturation and lightness in [0, 1].
struct HSL {
    double h = 0;
    double s = 0;
    double l = 0;
    friend bool operator==(const HSL&, const HSL&) = default;
};

struct OKLab {
    double l = 0;
    double a = 0;
    double b = 0;
    friend bool operator==(const OKLab&, const OKLab&) = default;
};

// Lightness [0, 1], chroma 0 and up, hue in degrees [0, 360).
struct OKLCh {
    double l = 0;
    double c = 0;
    double h = 0;
    friend bool operator==(const OKLCh&, const OKLCh&) = default;
};

// Conversions between sRGB-encoded channels (0 to 1) and the spaces the colour notations and the contrast
// measures need.
namespace ColorSpaces {

// sRGB-encoded channel to linear light.
[[nodiscard]] double linearise(double c);
[[nodiscard]] HSL hsl(double r, double g, double b);
[[nodiscard]] OKLab oklab(double linearR, double linearG, double linearB);
[[nodiscard]] OKLCh oklch(double r, double g, double b);
// WCAG 2 relative luminance, 0 to 1.
[[nodiscard]] double relativeLuminance(double r, double g, double b);
// APCA screen luminance: a plain 2.4 power curve on the encoded channels, no linear toe.
[[nodiscard]] double apcaLuminance(double r, double g, double b);

} // namespace ColorSpaces

namespace detail {
// Hashes +0 and -0 alike, since equality treats them as equal.
inline std::size_t hashDoubles(std::initializer_list<double> values) {
    std::size_t seed = 0;
    for (double v : values) {
        const std::size_t h = std::hash<double>{}(v == 0 ? 0.0 : v);
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
} // namespace detail

} // namespace kp

template <> struct std::hash<kp::HSL> {
    std::size_t operator()(const kp::HSL& v) const noexcept {
        return kp::detail::hashDoubles({v.h, v.s, v.l});
    }
};
template <> struct std::hash<kp::OKLab> {
    std::size_t operator()(const kp::OKLab& v) const noexcept {
        return kp::detail::hashDoubles({v.l, v.a, v.b});
    }
};
template <> struct std::hash<kp::OKLCh> {
    std::size_t operator()(const kp::OKLCh& v) const noexcept {
        return kp::detail::hashDoubles({v.l, v.c, v.h});
    }
};
