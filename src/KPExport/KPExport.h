/*
 * Holds the export module's name as a compile-time string constant.
 */
#pragma once

#include <string_view>

namespace kp::KPExport {
inline constexpr std::string_view moduleName = "KPExport";
}
