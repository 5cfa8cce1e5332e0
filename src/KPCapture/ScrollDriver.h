#pragma once
// Moves another application's content by posting scroll-wheel input. X11 knows no pixel scrolling: a
// gesture becomes wheel clicks (buttons 4 and 5), and how far one click moves a page is up to the
// application, so callers pass the points-per-click figure they measured (or the default).

#include "KPGeometry/ScreenPoint.h"
#include "KPPlatform/Task.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace kp {

class ScrollDriver {
public:
    struct ToProcess { // posted to the window of that process under the point, not through the pointer
        std::uint32_t pid = 0;
        bool operator==(const ToProcess&) const = default;
    };
    struct SystemWide { // synthetic hardware input: goes to whatever is under the pointer
        bool operator==(const SystemWide&) const = default;
    };
    using Target = std::variant<ToProcess, SystemWide>;

    enum class Granularity { pixels, lines };

    // What a wheel click scrolls in most toolkits: three lines of about twenty points.
    static constexpr double defaultPointsPerClick = 60.0;

    virtual ~ScrollDriver() = default;

    // Posts one gesture and returns without waiting. A positive deltaY turns the wheel towards the user
    // (button 5), which moves most pages forward. Nothing happens for a deltaY of 0 or steps below 1.
    virtual void scroll(std::int64_t deltaY, ScreenPoint at, Target target, Granularity granularity,
                        std::int64_t steps, double pointsPerClick) = 0;

    // Whether synthetic input can be posted at all (XTEST on X11).
    virtual bool canPost() = 0;

    // How the desktop lets programs post input: at any time (X11), only inside a session the user allows,
    // opened for each run (a Wayland portal's), or not at all, where scrolling captures scroll by hand.
    enum class Access { always, inSession, never };
    virtual Access access() { return Access::always; }
    // Opens the session for a run, the desktop's own dialog shown where it asks; true once input can be
    // posted. Without sessions there is nothing to open.
    virtual Task<bool> openSession(CancellationToken) { co_return canPost(); }
    virtual void closeSession() {}
    // The desktop's answer to an earlier session is on file, and the next one starts without asking.
    virtual bool remembersGrant() { return false; }
    // The desktop refused the last session: the user said no, or it would not restore a grant it had
    // revoked.
    virtual bool wasRefused() { return false; }
    virtual std::optional<ScreenPoint> pointerLocation() = 0;
    virtual void warpPointer(ScreenPoint to) = 0;

    // Clicks for a distance: rounded down, so a step never moves further than asked and the overlap between
    // frames stays at least what the caller planned; at least one for any movement.
    [[nodiscard]] static std::int64_t clicks(std::int64_t deltaY, double pointsPerClick);
};

} // namespace kp
