/*
 * Gives the module's name as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace kp::KPDocument {
inline constexpr std::string_view moduleName = "KPDocument";
}
