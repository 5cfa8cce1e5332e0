#pragma once
// Where the running program lives on disk, which build it is, and its icon.

#include <QIcon>
#include <QString>

namespace kp::ApplicationIdentity {

// $APPIMAGE when set (the image file, not its temporary mount), else the canonical path of the executable.
QString applicationPath();
// The application version the shell set, "?" when it set none.
QString buildVersion();
// The application's own icon, at each size it ships in; the same pictures are installed under the
// desktop entry's name.
QIcon applicationIcon();

} // namespace kp::ApplicationIdentity
