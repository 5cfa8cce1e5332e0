#pragma once

#include "KPCapture/ScrollDriver.h"

namespace kp {

// Posts through the application's own X11 connection: XTEST fake button events for system-wide input,
// synthetic ButtonPress/ButtonRelease events sent to the client window for one process.
class X11ScrollDriver final : public ScrollDriver {
public:
    void scroll(std::int64_t deltaY, ScreenPoint at, Target target, Granularity granularity,
                std::int64_t steps, double pointsPerClick) override;
    bool canPost() override;
    std::optional<ScreenPoint> pointerLocation() override;
    void warpPointer(ScreenPoint to) override;
};

} // namespace kp
