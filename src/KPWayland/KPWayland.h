/*
 * Gives the module's name as a constant that including files share.
 */
#pragma once

#include <string_view>

namespace kp::KPWayland {
inline constexpr std::string_view moduleName = "KPWayland";
}
