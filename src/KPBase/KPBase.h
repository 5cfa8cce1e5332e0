/*
 * Holds the module's name as a single compile-time string constant.
 */
#pragma once

#include <string_view>

namespace kp::KPBase {
inline constexpr std::string_view moduleName = "KPBase";
}
