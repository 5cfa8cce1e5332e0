#pragma once

#include <string_view>

namespace kp::PermissionMarkerKeys {
// The permission broker's two markers in the application's domain of the defaults. A settings reset
// keeps them, so both sides must name them alike.
inline constexpr std::string_view prompted = "permissions.screenRecording.didPrompt";
inline constexpr std::string_view grantedBuild = "permissions.screenRecording.grantedForBuild";
} // namespace kp::PermissionMarkerKeys
