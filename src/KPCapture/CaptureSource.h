#pragma once
// What the capture service asks of the desktop: the displays and windows that can be captured, the
// topology and the pointer, the window list for the active window, and single screenshots. The X11
// source reads them from the X server; tests give the service a fake one to check its rules.

#include "KPCapture/CaptureError.h"
#include "KPCapture/CaptureRows.h"
#include "KPGeometry/DisplayTopology.h"
#include "KPGeometry/ScreenPoint.h"
#include "KPGeometry/ScreenRect.h"
#include "KPGeometry/ScreenSize.h"
#include "KPPlatform/Task.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace kp {

struct ShareableDisplay {
    std::uint32_t displayID = 0;
    ScreenSize size;            // in points
    QPoint nativeOrigin;        // the display's top-left in root-window pixels
    double pointPixelScale = 1; // pixels per point
};

struct ShareableWindow {
    std::uint32_t windowID = 0;
    ScreenRect frame;           // in global screen points, decorations included
    QPoint nativeOrigin;        // the frame's top-left in root-window pixels
    double pointPixelScale = 1; // of the display the window lies on most
};

// One entry of the desktop's window list, front to back.
struct WindowListEntry {
    std::uint32_t windowID = 0;
    bool isOrdinary = false; // a normal application window, not a dock, menu or desktop
    std::optional<std::uint32_t> ownerPID;
};

// What one screenshot reads: `size` pixels from `nativeOrigin` on, the pointer drawn in when asked.
struct ScreenshotRequest {
    QPoint nativeOrigin;
    QSize size;
    bool showsCursor = false;
    CaptureGrayRows* grayRows = nullptr;
};

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Fails with permissionDenied when there is no display server to read.
    virtual Task<std::expected<std::vector<ShareableDisplay>, CaptureError>> shareableDisplays() = 0;
    // On-screen windows only. Asked for only by window captures: listing windows costs round trips.
    virtual std::vector<ShareableWindow> shareableWindows() = 0;
    virtual DisplayTopology topology() = 0;
    virtual ScreenPoint mouseLocation(const DisplayTopology& topology) = 0;
    virtual std::vector<WindowListEntry> windowList() = 0;
    virtual std::uint32_t ownProcessID() = 0;
    virtual Task<std::expected<QImage, CaptureError>> screenshot(ScreenshotRequest request) = 0;
    // The desktop's background picture over a rectangle of root-window pixels; none where none is set.
    virtual std::optional<QImage> wallpaper(QRect nativeRect) { return std::nullopt; }
};

} // namespace kp
