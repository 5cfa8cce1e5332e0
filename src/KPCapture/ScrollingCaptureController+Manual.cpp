// Manual scrolling capture: the user scrolls, the controller polls the area and takes a frame whenever the
// picture has changed since the last frame and then stayed still for one poll. No input is posted.

#include "KPCapture/ScrollingCaptureController.h"

#include "KPStitch/GrayFrame.h"

namespace kp {

Task<ScrollingCaptureController::Outcome>
ScrollingCaptureController::captureManually(ScreenRect area, Options options,
                                            std::function<bool()> shouldStop, ProgressCallback onProgress) {
    beginRun();
    // Calls are made apart from their co_await: GCC 12 may destroy the temporaries of a co_await
    // expression twice.
    auto run = runManually(area, options, std::move(shouldStop), std::move(onProgress));
    co_return co_await run;
}

Task<ScrollingCaptureController::Outcome>
ScrollingCaptureController::runManually(ScreenRect area, Options options, std::function<bool()> shouldStop,
                                        ProgressCallback onProgress) {
    if (area.size.height.value < minimumAreaHeight)
        co_return std::unexpected(ScrollingCaptureError::regionTooSmall());
    auto firstShot = co_await grab(area);
    if (!firstShot) co_return std::unexpected(firstShot.error());
    auto reference = GrayFrame::from(firstShot->image());
    if (!reference) co_return std::unexpected(ScrollingCaptureError::noContentCaptured());
    if (auto started = startSession(firstShot->image().qImage(), firstShot->provenance().pixelScale(),
                                    std::nullopt, options);
        !started)
        co_return std::unexpected(started.error());

    auto stopAsked = [&] { return shouldStop && shouldStop(); };
    auto finish = [&]() -> Outcome {
        StitchResult result = session_->finish();
        if (result.frameCount >= 2) return result;
        return std::unexpected(ScrollingCaptureError::stalled(ScrollingCaptureError::Stalled::Mode::manual));
    };

    // Idle time counts poll intervals, not the clock: a slow capture does not shorten the user's time.
    Duration idle{0};
    if (stopAsked()) co_return finish();
    std::int64_t frames = 1;
    std::optional<GrayFrame> candidate; // the previous poll's picture
    if (options.maximumFrames <= 1) co_return finish();

    for (;;) {
        if (auto slept = co_await pause(options.manualPollInterval); !slept)
            co_return std::unexpected(slept.error());
        auto shot = co_await grabShot(area);
        if (!shot) co_return std::unexpected(shot.error());
        auto& gray = shot->gray;
        if (!gray) {
            if (stopAsked()) co_return finish();
            continue;
        }
        if (samePicture(*gray, *reference)) {
            idle += options.manualPollInterval;
            const Duration limit = frames < 2 ? options.manualStartTimeout : options.manualIdleTimeout;
            if (idle >= limit) co_return finish();
            if (stopAsked()) co_return finish();
            recycle(candidate);
            candidate = std::move(gray);
            continue;
        }
        idle = Duration{0};
        if (candidate && samePicture(*gray, *candidate)) {
            const StitchFrameOutcome added = session_->add(shot->frame, *gray);
            if (const auto* rejected = std::get_if<StitchFrame::Unreliable>(&added)) {
                // The advice helps only where the frames no longer overlapped.
                const bool tooFar = rejected->reason.is<StitchRejection::NotAligned>();
                session_->noteIncomplete(
                    "Stopped early: " + rejected->reason.message() +
                    (tooFar ? " Scrolling in smaller steps keeps enough overlap between frames." : ""));
                StitchResult result = session_->finish();
                if (result.frameCount > 1) co_return result;
                co_return std::unexpected(ScrollingCaptureError::stalled(
                    ScrollingCaptureError::Stalled::Mode::manual, rejected->reason));
            }
            if (!std::holds_alternative<StitchFrame::ReachedEnd>(added)) {
                frames += 1;
                if (onProgress) onProgress(Progress{frames, progressRows()});
                reference = *gray;
            }
        }
        if (stopAsked()) co_return finish();
        recycle(candidate);
        candidate = std::move(gray);
        if (frames >= options.maximumFrames) co_return finish();
    }
}

} // namespace kp
