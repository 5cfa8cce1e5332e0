#pragma once
// The X server as a capture source: displays from Qt's screens and RandR monitors, windows from EWMH,
// shots read from the root window with the XFixes pointer drawn in when asked.

#include "KPCapture/CaptureSource.h"
#include "KPX11/X11ScreenReader.h"

#include <memory>

namespace kp {

class X11CaptureSource final : public CaptureSource {
public:
    X11CaptureSource();
    ~X11CaptureSource() override;

    Task<std::expected<std::vector<ShareableDisplay>, CaptureError>> shareableDisplays() override;
    std::vector<ShareableWindow> shareableWindows() override;
    DisplayTopology topology() override;
    ScreenPoint mouseLocation(const DisplayTopology& topology) override;
    std::vector<WindowListEntry> windowList() override;
    std::uint32_t ownProcessID() override;
    Task<std::expected<QImage, CaptureError>> screenshot(ScreenshotRequest request) override;
    std::optional<QImage> wallpaper(QRect nativeRect) override;

private:
    // Kept between shots only for its reusable shared-memory segments, never for pixels.
    std::unique_ptr<X11ScreenReader> reader_;
};

} // namespace kp
