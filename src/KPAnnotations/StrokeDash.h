#pragma once

#include "KPBase/EnumCases.h"

#include <array>
#include <string_view>
#include <vector>

namespace kp {

enum class StrokeDash { solid, dashed, dotted };

template <> struct EnumCases<StrokeDash> {
    static constexpr std::array all{StrokeDash::solid, StrokeDash::dashed, StrokeDash::dotted};
};

[[nodiscard]] std::string_view rawValue(StrokeDash dash);

// Dash lengths in image pixels for a stroke of the given width, applied from phase 0; empty for a
// solid line. With round caps each dotted 0.1-width dash shows as a dot as wide as the line.
[[nodiscard]] std::vector<double> pattern(StrokeDash dash, double width);

enum class FillMode { none, translucent, opaque };

template <> struct EnumCases<FillMode> {
    static constexpr std::array all{FillMode::none, FillMode::translucent, FillMode::opaque};
};

[[nodiscard]] std::string_view rawValue(FillMode fill);
[[nodiscard]] constexpr double alpha(FillMode fill) {
    switch (fill) {
    case FillMode::none:
        return 0;
    case FillMode::translucent:
        return 0.25;
    case FillMode::opaque:
        return 1;
    }
    return 0;
}

} // namespace kp
