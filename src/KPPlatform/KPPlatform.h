/*
 * Gives the module's name as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace kp::KPPlatform {
inline constexpr std::string_view moduleName = "KPPlatform";
}
