/*
 * Gives the module's name as a string constant for compile-time use.
 */
#pragma once

#include <string_view>

namespace kp::KPHotKeys {
inline constexpr std::string_view moduleName = "KPHotKeys";
}
