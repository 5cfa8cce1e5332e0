#include "Kestrapix/CaptureRoad.h"

#include "KPPersistence/SettingKeys.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/TaskKeeper.h"

#include <algorithm>

namespace kp {
namespace {

constexpr int defaultDelaySeconds = 3;

// The remembered area still lies whole on the display it was drawn on, as the capture found the displays.
bool stillFits(const CaptureRoad::RememberedArea& area, const CaptureProvenance& provenance) {
    if (provenance.sourceDisplayID() != area.displayID) return false;
    const auto& displays = provenance.displays();
    return std::any_of(displays.begin(), displays.end(), [&](const DisplaySnapshot& display) {
        return display.displayID() == area.displayID && display.frame().intersection(area.rect) == area.rect;
    });
}

QString countdownText(int seconds, const QString& key) {
    QString text = seconds == 1 ? QStringLiteral("Capturing in 1 second")
                                : QStringLiteral("Capturing in %1 seconds").arg(seconds);
    if (!key.isEmpty()) text += QStringLiteral(" \u00b7 press %1 again to cancel").arg(key);
    return text;
}

} // namespace

// ---- repeat last area -------------------------------------------------------------------------------------

void CaptureRoad::captureRepeat() {
    (void)parts_.areaSelection();
    if (auto hold = parts_.slot.take()) runCapture(std::move(*hold), [this] { return repeatBody(); });
}

Task<CaptureRoad::CaptureBodyResult> CaptureRoad::repeatBody() {
    const CancellationToken gone = parts_.tasks.gone();
    if (lastArea_) {
        const RememberedArea area = *lastArea_;
        // As the area was frozen for its selection: without the pointer.
        auto capturing =
            unlessGone(gone, parts_.captureService.capture({AreaCapture{area.rect}, CursorPolicy::exclude}));
        std::optional<CaptureOutcome> outcome = co_await capturing;
        if (!outcome) co_return std::optional<CaptureResult>();
        if (*outcome && stillFits(area, (*outcome)->provenance()))
            co_return std::optional<CaptureResult>(std::move(**outcome));
        // A read that failed for another reason than the displays is reported, not hidden by an overlay.
        if (!*outcome && !outcome->error().is<CaptureError::NoDisplaysAvailable>() &&
            !outcome->error().is<CaptureError::DisplayNotFound>() &&
            !outcome->error().is<CaptureError::EmptyRegion>())
            co_return std::unexpected(outcome->error());
    }
    auto selecting = areaBody();
    CaptureBodyResult selected = co_await selecting;
    co_return selected;
}

// ---- delayed capture --------------------------------------------------------------------------------------

int CaptureRoad::delayedCaptureSeconds() const {
    const std::int64_t stored = parts_.settings[Settings::delayedCaptureSeconds];
    return stored >= 1 && stored <= 60 ? static_cast<int>(stored) : defaultDelaySeconds;
}

void CaptureRoad::captureDelayed() {
    if (countdown_) {
        // Out of the field first: the countdown resumes inside cancel() and must find it gone.
        std::optional<CancellationSource> running = std::exchange(countdown_, std::nullopt);
        running->cancel();
        return;
    }
    // Read now, as the fullscreen command does: a capture keeps the pointer setting its command saw.
    const CursorPolicy cursor = cursorPolicy();
    auto hold = parts_.slot.take();
    if (!hold) return;
    countdown_.emplace();
    runCapture(std::move(*hold),
               [this, cursor, seconds = delayedCaptureSeconds(), cancelled = countdown_->token()] {
                   return delayedBody(cursor, seconds, cancelled);
               });
}

Task<CaptureRoad::CaptureBodyResult> CaptureRoad::delayedBody(CursorPolicy cursor, int seconds,
                                                              CancellationToken cancelled) {
    const CancellationToken gone = parts_.tasks.gone();
    QString key;
    if (const auto held = parts_.heldHotKeys(); held.contains(HotKeyID::captureDelayed))
        key = held.at(HotKeyID::captureDelayed).toString(QKeySequence::NativeText);
    ScrollingCaptureClock& clock = parts_.clock;
    auto deadline = clock.now();
    for (int left = seconds; left > 0 && !cancelled.isCancelled(); --left) {
        if (StatusItem* item = parts_.confirmations.statusItem())
            item->showCountdown(QStringLiteral("Delayed capture"), countdownText(left, key));
        deadline += std::chrono::seconds(1);
        auto waiting = unlessGone(gone, clock.sleepUntil(deadline, cancelled));
        if (!co_await waiting) co_return std::optional<CaptureResult>();
    }
    countdown_.reset();
    if (StatusItem* item = parts_.confirmations.statusItem()) item->clearCountdown();
    // The countdown's notification must not be in the shot, nor stay up after a cancel.
    auto withdrawing = unlessGone(gone, parts_.confirmations.withdrawConfirmation());
    if (!co_await withdrawing || cancelled.isCancelled()) co_return std::optional<CaptureResult>();
    auto capturing = serviceBody({FullscreenCapture{std::nullopt}, cursor});
    CaptureBodyResult shot = co_await capturing;
    co_return shot;
}

} // namespace kp
