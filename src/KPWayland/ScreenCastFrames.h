#pragma once
// The frames of an automatic scrolling capture on Wayland: from the screen the input session shares,
// where it delivers them, and otherwise from the portal's screenshots, frame by frame, without the run
// noticing. A stream that has sent nothing yet is waited for only in the first moments of its session.

#include "KPWayland/RemoteDesktopSession.h"
#include "KPWayland/WaylandCaptureService.h"

#include <chrono>
#include <memory>

namespace kp {

class ScreenCastFrames final : public DesktopFrames {
public:
    enum class Source { none, stream, screenshots };

    explicit ScreenCastFrames(std::shared_ptr<RemoteDesktopSession> session,
                              std::chrono::milliseconds firstFrameWait = std::chrono::seconds(2))
        : session_(std::move(session)), firstFrameWait_(firstFrameWait) {}

    Task<std::optional<Picture>> picture(QRectF logical) override;
    // Where the latest frame came from.
    Source lastSource() const { return last_; }

private:
    void note(Source source, const char* why);

    std::shared_ptr<RemoteDesktopSession> session_;
    std::chrono::milliseconds firstFrameWait_;
    Source last_ = Source::none;
};

} // namespace kp
