#pragma once
// Which other application's window lies under a screen point.

#include "KPGeometry/ScreenPoint.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kp {

class WindowLocator {
public:
    struct Owner {
        QString name; // the window's title, which names the application on X11; "That window" when untitled
        std::uint32_t pid = 0;
        std::uint32_t window = 0; // the client window, where events for its process are sent
        bool operator==(const Owner&) const = default;
    };

    virtual ~WindowLocator() = default;
    // The front-most ordinary window of another process containing the point (left and top edges inside,
    // right and bottom outside); none over the desktop, a panel or one of our own windows.
    virtual std::optional<Owner> windowOwner(ScreenPoint at) = 0;
    std::optional<std::uint32_t> processOwningWindow(ScreenPoint at) {
        auto owner = windowOwner(at);
        return owner ? std::optional(owner->pid) : std::nullopt;
    }
};

} // namespace kp
