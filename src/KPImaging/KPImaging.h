/*
 * Holds the module's name as a constant available at compile time.
 */
#pragma once

#include <string_view>

namespace kp::KPImaging {
inline constexpr std::string_view moduleName = "KPImaging";
}
