/*
 * Gives the module's name as a compile-time string constant.
 */
#pragma once

#include <string_view>

namespace kp::KPAnnotations {
inline constexpr std::string_view moduleName = "KPAnnotations";
}
