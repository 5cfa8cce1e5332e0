/*
 * Holds the module's name as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace kp::KPEditorUI {
inline constexpr std::string_view moduleName = "KPEditorUI";
}
