#pragma once
// Who the running program is: its identifier, where it lives on disk and which build it is.

#include <QString>

#include <string_view>

namespace kp::ApplicationIdentity {

inline constexpr std::string_view identifier = "dev.kestrapix.Kestrapix";

// $APPIMAGE when set (the image file, not its temporary mount), else the canonical path of the executable.
QString bundlePath();
// The application version the shell set, "?" when it set none.
QString buildVersion();

} // namespace kp::ApplicationIdentity
