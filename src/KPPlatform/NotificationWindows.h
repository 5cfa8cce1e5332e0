#pragma once
// The windows a notification service draws its notifications in, watched while one of ours is withdrawn
// before the screen is read. Where the window system draws the screen itself, the watch sees a window
// leave and what lay under it drawn again, so the read waits for exactly that; elsewhere there is no watch,
// and the caller waits a fixed time instead.

#include "KPPlatform/Task.h"

#include <chrono>

namespace kp {

class NotificationWindowsWatch {
public:
    virtual ~NotificationWindowsWatch() = default;

    // Whether notification windows were on screen when the watch began.
    [[nodiscard]] virtual bool foundAny() const = 0;
    // True once every window found has left the screen and what it covered has been drawn again; false when
    // `limit` ran out first (a notification of another program's that stays, say).
    virtual Task<bool> cleared(std::chrono::milliseconds limit) = 0;
};

} // namespace kp
