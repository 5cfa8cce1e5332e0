#pragma once
// The icon a new window is made with. Each size a window's icon has is converted and handed to the X server
// as the window is made, and the window manager reads them all back before it maps the window: the
// application's icon up to 512 pixels is about 1.4 MB each way, which costs more than the rest of making
// a large window. A window shows its frame's small icon first and gets every size after its first frame.

#include <QIcon>

namespace kp::WindowIcon {

// The sizes of `icon` no wider than `side` pixels; all of them when none is.
[[nodiscard]] QIcon upTo(const QIcon& icon, int side);

// The application's icon up to `side` pixels.
[[nodiscard]] QIcon applicationUpTo(int side);

} // namespace kp::WindowIcon
