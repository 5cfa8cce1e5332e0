#pragma once
// Where the running program lives on disk and which build it is.

#include <QString>

namespace kp::ApplicationIdentity {

// $APPIMAGE when set (the image file, not its temporary mount), else the canonical path of the executable.
QString bundlePath();
// The application version the shell set, "?" when it set none.
QString buildVersion();

} // namespace kp::ApplicationIdentity
