/*
 * Provides the module's name as a compile-time string constant.
 */
#pragma once

#include <string_view>

namespace kp::KPStitch {
inline constexpr std::string_view moduleName = "KPStitch";
}
