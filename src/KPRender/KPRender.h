/*
 * Gives the module's name as one compile-time constant shared by includers.
 */
#pragma once

#include <string_view>

namespace kp::KPRender {
inline constexpr std::string_view moduleName = "KPRender";
}
