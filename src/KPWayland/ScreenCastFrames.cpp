#include "KPWayland/ScreenCastFrames.h"

#include "KPLog/Log.h"

#include <algorithm>

namespace kp {

namespace {

// Desktops send a frame when something on screen changed: a change just before the request is waited
// for this long, and without one the newest frame is still what the screen shows.
constexpr auto freshFrameWait = std::chrono::milliseconds(25);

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
    std::optional<QImage> frame = co_await waiting;
    if (!frame) {
        auto newest = stream->newest();
        if (newest) frame = std::move(newest->first);
    }
    if (!frame) co_return std::nullopt;
    note(Source::stream, "");
    co_return Picture{std::move(*frame), bounds};
}

void ScreenCastFrames::note(Source source, const char* why) {
    if (source == last_) return;
    last_ = source;
    if (source == Source::stream)
        qCInfo(kpCapture) << "scrolling frames: from the screen-cast stream";
    else
        qCInfo(kpCapture) << "scrolling frames: from Screenshot calls," << why;
}

} // namespace kp
