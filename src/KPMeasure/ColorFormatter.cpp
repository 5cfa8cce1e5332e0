/*
 * Writes a colour as text in one of several notations and maps each notation to and from its
 * stored name. Channels are scaled to the range 0 to 1 and, for hsl and oklch, converted by
 * ColorSpaces. Numbers are then rounded to the precision of the notation and printed without
 * trailing zeros.
 */
#include "KPMeasure/ColorFormatter.h"

#include "KPMeasure/ColorSpaces.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace kp {

namespace {

// rawValue() indexes this by the enum's value and the reverse lookup pairs it with allColorFormats
// by position, so all three must keep one order. A name left out would compile and leave an empty
// entry at the end.
constexpr std::array<std::string_view, allColorFormats.size()> rawValues{
    "hex", "hexPlain", "rgb", "rgba", "hsl", "oklch", "declarativeColor",
};

// Halves away from zero, as every number text of the editor rounds.
double roundedTo(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

// A whole number without a decimal point, otherwise the shortest text that reads back as the same double.
// Callers round to a few decimals first, so the fixed form never grows long.
std::string trimmed(double x) {
    // The bound keeps the value well inside the range of int64, where the cast is defined. The
    // cast also drops the sign of -0.0, which prints as "0".
    if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9.0e15)
        return fmt::format("{}", static_cast<std::int64_t>(x));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    // A text too long for the buffer is not cut off: to_chars reports an error and fmt formats the
    // number instead.
    if (result.ec != std::errc{}) return fmt::format("{}", x);
    return std::string(buffer, result.ptr);
}

long long roundedWhole(double x) {
    return std::llround(x);
}

} // namespace

std::string_view rawValue(ColorFormat format) {
    return rawValues[static_cast<std::size_t>(format)];
}

std::optional<ColorFormat> colorFormatFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == raw) return allColorFormats[i];
    return std::nullopt;
}

std::string ColorFormatter::string(RGBA8 color, ColorFormat format) {
    const double r = color.r / 255.0;
    const double g = color.g / 255.0;
    const double b = color.b / 255.0;
    switch (format) {
    case ColorFormat::hex:
        return color.hexString();
    case ColorFormat::hexPlain:
        return fmt::format("{:02X}{:02X}{:02X}", color.r, color.g, color.b);
    case ColorFormat::rgb:
        return fmt::format("rgb({}, {}, {})", color.r, color.g, color.b);
    case ColorFormat::rgba:
        // An alpha of 128 is 0.50196, which rounds to 0.5 and prints as "0.5".
        return fmt::format("rgba({}, {}, {}, {})", color.r, color.g, color.b,
                           trimmed(roundedTo(color.a / 255.0, 2)));
    case ColorFormat::hsl: {
        const HSL v = ColorSpaces::hsl(r, g, b);
        return fmt::format("hsl({}, {}%, {}%)", roundedWhole(v.h), roundedWhole(v.s * 100),
                           roundedWhole(v.l * 100));
    }
    case ColorFormat::oklch: {
        const OKLCh v = ColorSpaces::oklch(r, g, b);
        return fmt::format("oklch({}% {} {})", trimmed(roundedTo(v.l * 100, 1)), trimmed(roundedTo(v.c, 4)),
                           trimmed(roundedTo(v.h, 1)));
    }
    case ColorFormat::declarativeColor:
        return fmt::format("Color(red: {}, green: {}, blue: {})", trimmed(roundedTo(r, 3)),
                           trimmed(roundedTo(g, 3)), trimmed(roundedTo(b, 3)));
    }
    // Reached only by a value outside the enum, as each case returns.
    return {};
}

} // namespace kp
