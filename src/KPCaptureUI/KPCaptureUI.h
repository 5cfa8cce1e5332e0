/*
 * Defines the module's name as one constant shared by all includers.
 */
#pragma once

#include <string_view>

namespace kp::KPCaptureUI {
inline constexpr std::string_view moduleName = "KPCaptureUI";
} // namespace kp::KPCaptureUI
