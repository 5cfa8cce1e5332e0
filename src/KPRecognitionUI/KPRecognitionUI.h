/*
 * Holds only the module's name, as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace kp::KPRecognitionUI {
inline constexpr std::string_view moduleName = "KPRecognitionUI";
}
