/*
 * Holds the module's name as a constant fixed at compile time.
 */
#pragma once

#include <string_view>

namespace kp::KPMeasure {
inline constexpr std::string_view moduleName = "KPMeasure";
}
