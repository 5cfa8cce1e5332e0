#pragma once

#include <string_view>

namespace kp {
// Names the application wherever the desktop needs one stable identity: the settings domain, desktop
// entries, D-Bus names.
inline constexpr std::string_view applicationIdentifier = "dev.kestrapix.Kestrapix";
} // namespace kp
