#pragma once
// The frames of an automatic scrolling capture on Wayland: from the screen the input session shares,
// where it delivers them, and otherwise from the portal's screenshots, frame by frame, without the run
// noticing. A stream that has sent nothing yet is waited for only in the first moments of its session.
// Desktops send a frame when the screen changes, and some drop one that comes too soon after another
// without sending it later (GNOME 43): the newest frame of a screen that has gone still may be out of
// date. So a still screen is read once through the portal, and that picture stands until the stream
// sends another frame.

#include "KPWayland/RemoteDesktopSession.h"
#include "KPWayland/ScreenshotPortal.h"
#include "KPWayland/WaylandCaptureService.h"

#include <chrono>
#include <memory>
#include <optional>

namespace kp {

class ScreenCastFrames final : public DesktopFrames {
public:
    enum class Source { none, stream, still, screenshots };

    ScreenCastFrames(std::shared_ptr<RemoteDesktopSession> session, std::shared_ptr<ScreenshotPortal> portal,
                     std::chrono::milliseconds firstFrameWait = std::chrono::seconds(2))
        : session_(std::move(session)), portal_(std::move(portal)), firstFrameWait_(firstFrameWait) {}

    Task<std::optional<Picture>> picture(QRectF logical) override;
    // Where the latest picture came from: a frame of the stream, the portal's picture of a still screen,
    // or the portal because the stream could not serve.
    Source lastSource() const { return last_; }

private:
    void note(Source source, const char* why);

    std::shared_ptr<RemoteDesktopSession> session_;
    std::shared_ptr<ScreenshotPortal> portal_;
    std::chrono::milliseconds firstFrameWait_;
    Source last_ = Source::none;
    // The portal's picture of the still screen, and the newest frame when it was taken.
    struct Still {
        ScreenCastStream::Clock::time_point frameReceived;
        Picture picture;
    };
    std::optional<Still> still_;
};

} // namespace kp
