#pragma once

#include "KPGeometry/ScreenRect.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace kp {

// One whole display; no identifier means the display under the pointer.
struct FullscreenCapture {
    std::optional<std::uint32_t> displayID;
    friend bool operator==(const FullscreenCapture&, const FullscreenCapture&) = default;
};

// A rectangle in global screen points, y downward.
struct AreaCapture {
    ScreenRect rect;
    friend bool operator==(const AreaCapture&, const AreaCapture&) = default;
};

// The on-screen window with this X window identifier.
struct WindowCapture {
    std::uint32_t id = 0;
    friend bool operator==(const WindowCapture&, const WindowCapture&) = default;
};

// The front-most ordinary window of another application.
struct ActiveWindowCapture {
    friend bool operator==(const ActiveWindowCapture&, const ActiveWindowCapture&) = default;
};

using CaptureMode = std::variant<FullscreenCapture, AreaCapture, WindowCapture, ActiveWindowCapture>;

} // namespace kp
