#pragma once
// What a Wayland session does not give programs without a portal this backend uses: synthetic scroll
// input and the window under a point. Scrolling captures there scroll by the user's hand.

#include "KPCapture/ScrollDriver.h"
#include "KPCapture/WindowLocator.h"

namespace kp {

class WaylandScrollDriver final : public ScrollDriver {
public:
    void scroll(std::int64_t, ScreenPoint, Target, Granularity, std::int64_t, double) override {}
    bool canPost() override { return false; }
    std::optional<ScreenPoint> pointerLocation() override { return std::nullopt; }
    void warpPointer(ScreenPoint) override {}
};

class WaylandWindowLocator final : public WindowLocator {
public:
    std::optional<Owner> windowOwner(ScreenPoint) override { return std::nullopt; }
};

} // namespace kp
