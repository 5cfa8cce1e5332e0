#pragma once

#include <QColor>

#include <array>
#include <functional>

namespace kp {

// A colour in sRGB; components are nominally 0 to 1 and never clamped.
struct RGBAColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // The colour for QPainter, in sRGB (QColor's own space).
    [[nodiscard]] QColor toQColor() const;
    [[nodiscard]] constexpr RGBAColor withAlpha(double alpha) const { return {r, g, b, alpha}; }

    static const RGBAColor red;
    static const RGBAColor amber;
    static const RGBAColor green;
    static const RGBAColor blue;
    static const RGBAColor magenta;
    static const RGBAColor white;
    static const RGBAColor black;
    static const std::array<RGBAColor, 7> palette;

    friend constexpr bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

inline constexpr RGBAColor RGBAColor::red{0.93, 0.21, 0.20, 1};
inline constexpr RGBAColor RGBAColor::amber{1, 0.80, 0.10, 1};
inline constexpr RGBAColor RGBAColor::green{0.20, 0.74, 0.36, 1};
inline constexpr RGBAColor RGBAColor::blue{0.15, 0.48, 0.95, 1};
inline constexpr RGBAColor RGBAColor::magenta{0.85, 0.20, 0.70, 1};
inline constexpr RGBAColor RGBAColor::white{1, 1, 1, 1};
inline constexpr RGBAColor RGBAColor::black{0, 0, 0, 1};
inline constexpr std::array<RGBAColor, 7> RGBAColor::palette{red, amber, green, blue, magenta, white, black};

// Combines the hash of one double into seed; +0 and -0 hash alike because they compare equal.
inline void hashCombine(std::size_t& seed, double v) {
    seed ^= std::hash<double>{}(v == 0 ? 0.0 : v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace kp

template <> struct std::hash<kp::RGBAColor> {
    std::size_t operator()(const kp::RGBAColor& c) const noexcept {
        std::size_t seed = 0;
        for (double v : {c.r, c.g, c.b, c.a})
            kp::hashCombine(seed, v);
        return seed;
    }
};
