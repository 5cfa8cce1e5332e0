#pragma once

#include "KPCapture/WindowLocator.h"

namespace kp {

// Through EWMH: the stacking list, frame extents, _NET_WM_PID and the window's name.
class X11WindowLocator final : public WindowLocator {
public:
    std::optional<Owner> windowOwner(ScreenPoint at) override;
};

} // namespace kp
