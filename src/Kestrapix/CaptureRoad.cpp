/*
 * Runs each capture command as a chain of coroutines. A command reads its settings, takes the slot
 * and hands a body to runCapture(), which keeps a gatedRoad() task; that passes the permission
 * gate and calls captureAndDeliver(), where the body runs and its result is delivered or its error
 * shown. Bodies only produce a result and leave presentation to the chain. Where a wait is wrapped
 * in unlessGone(), an empty answer means the application is ending, and the coroutine returns
 * without touching a member again.
 */
#include "Kestrapix/CaptureRoad.h"

#include "KPPersistence/SettingKeys.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/Delivery.h"
#include "Kestrapix/PermissionPresenter.h"
#include "Kestrapix/TaskKeeper.h"

#include <QDateTime>

#include <utility>

namespace kp {

CaptureRoad::CaptureRoad(Parts parts) : parts_(std::move(parts)) {}

CaptureRoad::~CaptureRoad() {
    if (countdown_) countdown_->cancel();
}

void CaptureRoad::captureArea() {
    (void)parts_.areaSelection();
    if (auto hold = parts_.slot.take()) runCapture(std::move(*hold), [this] { return areaBody(); });
}

void CaptureRoad::captureFullscreen() {
    // Read now: a capture keeps the pointer setting its command saw.
    const CursorPolicy cursor = cursorPolicy();
    if (auto hold = parts_.slot.take())
        runCapture(std::move(*hold), [this, cursor] {
            return serviceBody({FullscreenCapture{std::nullopt}, cursor});
        });
}

void CaptureRoad::captureActiveWindow() {
    auto hold = parts_.slot.take();
    if (!hold) return;
    // Read while the command runs and captured by value, so a setting changed during the
    // permission gate does not alter this capture.
    const WindowBackdrop backdrop = windowBackdrop();
    runCapture(std::move(*hold), [this, backdrop] {
        return serviceBody({ActiveWindowCapture{}, CursorPolicy::exclude, backdrop});
    });
}

Task<CaptureRoad::CaptureBodyResult> CaptureRoad::serviceBody(CaptureRequest request) {
    // Calls are made apart from their co_await: GCC 12 may destroy the temporaries of a co_await
    // expression twice.
    auto capturing = parts_.captureService.capture(std::move(request));
    CaptureOutcome outcome = co_await capturing;
    // A cancelled capture becomes an empty result, which captureAndDeliver() passes over in
    // silence; other errors travel on to be shown.
    if (!outcome && outcome.error().is<CaptureError::Cancelled>()) co_return std::optional<CaptureResult>();
    if (!outcome) co_return std::unexpected(outcome.error());
    co_return std::optional<CaptureResult>(std::move(*outcome));
}

Task<CaptureRoad::CaptureBodyResult> CaptureRoad::areaBody() {
    AreaSelectionController::Outcome outcome = co_await parts_.areaSelection().selectRegion();
    if (!outcome) co_return std::unexpected(outcome.error());
    if (!*outcome) co_return std::optional<CaptureResult>();
    const AreaSelectionController::Selection& selection = **outcome;
    // Set only once a selection is complete, so a cancelled or failed one leaves the earlier area
    // for captureRepeat().
    lastArea_ = RememberedArea{selection.rect(), selection.displayID()};
    CaptureProvenance provenance(QDateTime::currentDateTime(), selection.rect(), selection.pixelScale(), {},
                                 selection.displayID(), false);
    co_return std::optional<CaptureResult>(CaptureResult(selection.image(), std::move(provenance)));
}

void CaptureRoad::runCapture(CaptureHold hold, CaptureBody body) {
    // The lambda copies body into the by-value parameter of captureAndDeliver(), so the
    // coroutine's own frame keeps the callable alive while it is suspended.
    parts_.tasks.keep(gatedRoad(std::move(hold), [this, body = std::move(body)](CancellationToken gone) {
        return captureAndDeliver(body, std::move(gone));
    }));
}

Task<void> CaptureRoad::captureAndDeliver(CaptureBody body, CancellationToken gone) {
    auto withdrawing = unlessGone(gone, parts_.confirmations.withdrawConfirmation());
    if (!co_await withdrawing) co_return;
    auto running = unlessGone(gone, body());
    // Three layers to tell apart: no outer value when the application is ending, an error when the
    // capture failed, an empty inner optional when it was cancelled. Hence the three dereferences
    // below to reach the CaptureResult itself.
    std::optional<CaptureBodyResult> result = co_await running;
    if (!result) co_return;
    if (!*result) {
        presentCaptureError(result->error());
    } else if (**result) {
        auto delivering = parts_.delivery.deliver(std::move(***result));
        co_await delivering;
    }
}

void CaptureRoad::runGated(std::function<Task<void>(CancellationToken)> body) {
    if (auto hold = parts_.slot.take()) parts_.tasks.keep(gatedRoad(std::move(*hold), std::move(body)));
}

Task<void> CaptureRoad::gatedRoad(CaptureHold hold, std::function<Task<void>(CancellationToken)> body) {
    const CancellationToken gone = parts_.tasks.gone();
    auto gate = unlessGone(
        gone, PermissionPresenter::ensureScreenRecording(parts_.permissions, parts_.desktop, gone));
    // No value means the application is ending, false that the permission was not given. A refusal
    // skips the body but still frees the slot and emits the signal below.
    const std::optional<bool> permitted = co_await gate;
    if (!permitted) co_return;
    if (*permitted) {
        auto running = unlessGone(gone, body(gone));
        if (!co_await running) co_return;
    }
    // Ended before the signal, so that a receiver called by captureFinished() finds isCapturing()
    // false and can start the next capture.
    hold.end();
    countdown_.reset(); // a delayed capture the permission gate stopped
    emit captureFinished();
}

void CaptureRoad::presentCaptureError(const CaptureError& error) {
    if (!error.isPermissionFailure()) {
        parts_.confirmations.announce(QStringLiteral("Screenshot failed"), error.message());
        return;
    }
    PermissionPresenter::present({QStringLiteral("Screen recording permission is needed"),
                                  parts_.permissions.advice(PermissionKind::screenRecording),
                                  PermissionPresenter::buttonsFor(parts_.permissions.screenRecording())},
                                 parts_.permissions, parts_.desktop);
}

CursorPolicy CaptureRoad::cursorPolicy() const {
    return parts_.settings[Settings::cursor] == CursorSetting::include ? CursorPolicy::include
                                                                       : CursorPolicy::exclude;
}

WindowBackdrop CaptureRoad::windowBackdrop() const {
    switch (parts_.settings[Settings::windowBackground]) {
    case WindowBackground::wallpaper:
        return {WindowBackdrop::Kind::wallpaper, {}};
    case WindowBackground::transparent:
        return {WindowBackdrop::Kind::transparent, {}};
    case WindowBackground::solid: {
        // A text that names no colour gets the setting's default colour.
        QColor colour = QColor::fromString(parts_.settings[Settings::windowBackgroundColor]);
        if (!colour.isValid()) colour = QColor::fromString(Settings::windowBackgroundColor.defaultValue);
        return {WindowBackdrop::Kind::solid, colour};
    }
    case WindowBackground::trimShadow:
        // The X server draws no window shadows: there is nothing to trim.
        break;
    }
    // Reached by trimShadow, and by a stored value that matches none of the cases.
    return {WindowBackdrop::Kind::asCaptured, {}};
}

} // namespace kp
