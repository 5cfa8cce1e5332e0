/*
 * Maps dashes and fill modes to their names and a dash to lengths scaled by the stroke width; a
 * value outside the enumerators falls past the switch and gives an empty result.
 */
#include "KPAnnotations/StrokeDash.h"

namespace kp {

std::string_view rawValue(StrokeDash dash) {
    switch (dash) {
    case StrokeDash::solid:
        return "solid";
    case StrokeDash::dashed:
        return "dashed";
    case StrokeDash::dotted:
        return "dotted";
    }
    return {};
}

std::vector<double> pattern(StrokeDash dash, double width) {
    switch (dash) {
    case StrokeDash::solid:
        return {};
    case StrokeDash::dashed:
        // At width 4: 12 drawn, then 8 clear.
        return {3 * width, 2 * width};
    case StrokeDash::dotted:
        return {0.1 * width, 2 * width};
    }
    return {};
}

std::string_view rawValue(FillMode fill) {
    switch (fill) {
    case FillMode::none:
        return "none";
    case FillMode::translucent:
        return "translucent";
    case FillMode::opaque:
        return "opaque";
    }
    return {};
}

} // namespace kp
