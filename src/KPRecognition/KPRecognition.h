#pragma once

#include <string_view>

namespace kp::KPRecognition {
inline constexpr std::string_view moduleName = "KPRecognition";
}
