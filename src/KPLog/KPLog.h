/*
 * Holds one compile-time string constant with the module's name.
 */
#pragma once

#include <string_view>

namespace kp::KPLog {
inline constexpr std::string_view moduleName = "KPLog";
}
