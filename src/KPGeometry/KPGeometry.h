/*
 * Holds the module's name as a compile-time string constant.
 */
#pragma once

#include <string_view>

namespace kp::KPGeometry {
inline constexpr std::string_view moduleName = "KPGeometry";
}
