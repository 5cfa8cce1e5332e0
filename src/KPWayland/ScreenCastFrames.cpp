#include "KPWayland/ScreenCastFrames.h"

#include "KPLog/Log.h"
#include "KPWayland/WaylandScreens.h"

#include <algorithm>

namespace kp {

namespace {

// Desktops send a frame when something on screen changed: a change just before the request is waited
// for this long. A screen that sent frames within the last `changing` is taken to be still changing, and
// its newest frame is the picture; one quiet for longer is still, and read through the portal.
constexpr auto freshFrameWait = std::chrono::milliseconds(25);
constexpr auto changing = std::chrono::milliseconds(150);

} // namespace

Task<std::optional<DesktopFrames::Picture>> ScreenCastFrames::picture(QRectF logical) {
    // Held for the whole wait: the session may close its stream meanwhile.
    const std::shared_ptr<ScreenCastStream> stream = session_->stream();
    if (!stream || stream->hasFailed()) {
        note(Source::screenshots, "no screen-cast stream");
        co_return std::nullopt;
    }
    const QRect bounds = session_->streamBounds();
    if (!QRectF(bounds).contains(logical)) {
        note(Source::screenshots, "the area is not on the shared screen");
        co_return std::nullopt;
    }
    // Desktops send frames as the screen changes: a still screen may send none until the page first
    // moves. Such frames come from screenshots; the stream is looked at again for the next.
    if (!stream->hasDelivered()) {
        const auto left =
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                         session_->streamOpened() + firstFrameWait_ - ScreenCastStream::Clock::now()),
                     std::chrono::milliseconds(0));
        auto first = stream->frameAfter(ScreenCastStream::Clock::time_point(), left);
        if (!co_await first) {
            note(Source::screenshots, "the screen-cast stream sent no frame yet");
            co_return std::nullopt;
        }
    }
    auto waiting = stream->frameAfter(ScreenCastStream::Clock::now(), freshFrameWait);
    if (std::optional<QImage> fresh = co_await waiting) {
        note(Source::stream, "");
        co_return Picture{std::move(*fresh), bounds};
    }
    auto newest = stream->newest();
    if (!newest) co_return std::nullopt;
    if (ScreenCastStream::Clock::now() - newest->second < changing) {
        note(Source::stream, "");
        co_return Picture{std::move(newest->first), bounds};
    }
    if (!still_ || still_->frameReceived != newest->second) {
        // The screen is still by the stream: what it shows is read once through the portal.
        auto taking = portal_->desktopImage();
        auto desktop = co_await taking;
        if (!desktop) co_return std::nullopt;
        still_ = Still{newest->second, Picture{std::move(*desktop), WaylandScreens::desktopBounds()}};
    }
    note(Source::still, "");
    // A named copy: GCC 12 moves from an object a co_return expression names through a pointer.
    Picture kept = still_->picture;
    co_return kept;
}

void ScreenCastFrames::note(Source source, const char* why) {
    if (source == last_) return;
    last_ = source;
    if (source == Source::stream)
        qCInfo(kpCapture) << "scrolling frames: from the screen-cast stream";
    else if (source == Source::still)
        qCInfo(kpCapture) << "scrolling frames: the screen is still, read once through the portal";
    else
        qCInfo(kpCapture) << "scrolling frames: from Screenshot calls," << why;
}

} // namespace kp
