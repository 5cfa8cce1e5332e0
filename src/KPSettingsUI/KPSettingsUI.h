/*
 * Holds this module's name as a compile-time string constant.
 */
#pragma once

#include <string_view>

namespace kp::KPSettingsUI {
inline constexpr std::string_view moduleName = "KPSettingsUI";
}
