/*
 * Gives the module's name as a constant usable at compile time.
 */
#pragma once

#include <string_view>

namespace kp::KPX11 {
inline constexpr std::string_view moduleName = "KPX11";
}
