#pragma once
// The capture service of the X11 desktop: fullscreen, area, window and active-window shots. It picks the
// content for the request, sizes the shot by the display's pixel scale and reads it from the screen. Each
// call is independent: nothing captured is kept between calls.

#include "KPCapture/CaptureService.h"
#include "KPCapture/CaptureSource.h"

#include <memory>

namespace kp {

class X11CaptureService final : public CaptureService {
public:
    X11CaptureService();
    explicit X11CaptureService(std::unique_ptr<CaptureSource> source);
    ~X11CaptureService() override;
    X11CaptureService(const X11CaptureService&) = delete;
    X11CaptureService& operator=(const X11CaptureService&) = delete;

    Task<CaptureOutcome> capture(CaptureRequest request) override;

private:
    using Displays = std::vector<ShareableDisplay>;
    using Windows = std::vector<ShareableWindow>;
    Task<CaptureOutcome> captureDisplay(std::optional<std::uint32_t> displayID, const Displays& displays,
                                        const DisplayTopology& topology, CursorPolicy cursor,
                                        CaptureGrayRows* grayRows);
    Task<CaptureOutcome> captureArea(ScreenRect rect, const Displays& displays,
                                     const DisplayTopology& topology, CursorPolicy cursor,
                                     CaptureGrayRows* grayRows);
    Task<CaptureOutcome> captureWindow(ShareableWindow window, const DisplayTopology& topology,
                                       const Displays& displays, WindowBackdrop backdrop);
    std::optional<ShareableWindow> frontmostWindow(const Windows& windows);

    std::unique_ptr<CaptureSource> source_;
};

} // namespace kp
