/*
 * Holds the module's name as a constant usable at compile time.
 */
#pragma once

#include <string_view>

namespace kp::Kestrapix {
inline constexpr std::string_view moduleName = "Kestrapix";
}
