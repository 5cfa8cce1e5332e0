#pragma once

#include "KPImaging/RGBA8.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

// The text notations a picked colour can be copied in; the raw value of each is its case name.
enum class ColorFormat {
    hex,
    hexPlain,
    rgb,
    rgba,
    hsl,
    oklch,
    // The colour literal of a declarative user-interface framework: Color(red: …, green: …, blue: …).
    declarativeColor,
};

inline constexpr std::array allColorFormats{
    ColorFormat::hex,   ColorFormat::hexPlain,         ColorFormat::rgb, ColorFormat::rgba, ColorFormat::hsl,
    ColorFormat::oklch, ColorFormat::declarativeColor,
};

[[nodiscard]] std::string_view rawValue(ColorFormat format);
[[nodiscard]] std::optional<ColorFormat> colorFormatFromRawValue(std::string_view raw);

// Every notation rounds the same way whatever the process locale, so one pixel always gives one text.
namespace ColorFormatter {

[[nodiscard]] std::string string(RGBA8 color, ColorFormat format);

} // namespace ColorFormatter

} // namespace kp
