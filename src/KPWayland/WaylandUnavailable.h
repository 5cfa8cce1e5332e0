#pragma once
// What a Wayland session does not give programs: the window under a point. Scroll input goes to whatever
// lies under the pointer.

#include "KPCapture/WindowLocator.h"

namespace kp {

class WaylandWindowLocator final : public WindowLocator {
public:
    std::optional<Owner> windowOwner(ScreenPoint) override { return std::nullopt; }
};

} // namespace kp
