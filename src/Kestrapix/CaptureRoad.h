#pragma once
// The road every command that reads the screen takes: one capture at a time, the permission gate, the
// last confirmation taken off the screen, the capture itself, then its delivery or the error. Holds the
// capture commands (area, fullscreen, active window, repeat, delayed). Main thread only.

#include "KPCapture/CaptureService.h"
#include "KPCapture/CursorPolicy.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPGeometry/ScreenRect.h"
#include "KPHotKeys/HotKeyID.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/AreaSelector.h"
#include "Kestrapix/CaptureSlot.h"

#include <QKeySequence>
#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>

namespace kp {

class AppDesktop;
class Confirmations;
class Delivery;
class TaskKeeper;

class CaptureRoad final : public QObject {
    Q_OBJECT

public:
    // What the road reads the screen with and hands its captures to.
    struct Parts {
        CaptureSlot& slot;
        TaskKeeper& tasks;
        SettingsStore& settings;
        PermissionBroker& permissions;
        AppDesktop& desktop;
        CaptureService& captureService;
        ScrollingCaptureClock& clock;
        Confirmations& confirmations;
        Delivery& delivery;
        // The area selection, made on first use.
        std::function<AreaSelector&()> areaSelection;
        // The keys the hot keys are held on, as the menus show them.
        std::function<std::map<HotKeyID, QKeySequence>()> heldHotKeys;
    };
    explicit CaptureRoad(Parts parts);
    ~CaptureRoad() override;

    void captureArea();
    void captureFullscreen();
    void captureActiveWindow();
    // The last area selected, captured again at once and without an overlay; a fresh area is asked for
    // when none was selected yet or the displays no longer hold it (CaptureRoad+RepeatAndDelay.cpp).
    void captureRepeat();
    // Counts down "delayedCaptureSeconds", then captures the display under the pointer. Called again
    // during the countdown, it cancels it.
    void captureDelayed();
    // "delayedCaptureSeconds", or 3 when it lies outside 1 to 60.
    [[nodiscard]] int delayedCaptureSeconds() const;
    // Where the last area was selected: global screen points and the display it was drawn on.
    struct RememberedArea {
        ScreenRect rect;
        std::uint32_t displayID = 0;
        friend bool operator==(const RememberedArea&, const RememberedArea&) = default;
    };
    [[nodiscard]] const std::optional<RememberedArea>& lastArea() const { return lastArea_; }
    [[nodiscard]] bool isCountingDown() const { return countdown_.has_value(); }
    [[nodiscard]] bool isCapturing() const { return parts_.slot.isHeld(); }

    using CaptureBodyResult = std::expected<std::optional<CaptureResult>, CaptureError>;
    using CaptureBody = std::function<Task<CaptureBodyResult>()>;
    // The body of an area capture: the selection's crop of the frozen screens, no second capture.
    Task<CaptureBodyResult> areaBody();
    // A flow of its own that reads the screen (scrolling, recognition) behind the capture slot and the
    // permission gate; nothing when another capture is running. `body` is handed the application's
    // lifetime token and delivers by itself.
    void runGated(std::function<Task<void>(CancellationToken gone)> body);

    [[nodiscard]] CursorPolicy cursorPolicy() const;
    // What window captures show off the displays, by the "windowBackground" setting.
    [[nodiscard]] WindowBackdrop windowBackdrop() const;
    void presentCaptureError(const CaptureError& error);

signals:
    // After each capture command has finished its road, whatever the outcome.
    void captureFinished();

private:
    // The permission gate, the body, delivery or the error; the hold ends on every path. Returns at once;
    // the work runs in a main-thread task.
    void runCapture(CaptureHold hold, CaptureBody body);
    Task<void> captureAndDeliver(CaptureBody body, CancellationToken gone);
    // The slot held, the permission gate, then `body`; the hold ends and captureFinished() follows on every
    // path but the application's end.
    Task<void> gatedRoad(CaptureHold hold, std::function<Task<void>(CancellationToken)> body);
    // The body of a command that is one request to the capture service.
    Task<CaptureBodyResult> serviceBody(CaptureRequest request);
    Task<CaptureBodyResult> repeatBody();
    Task<CaptureBodyResult> delayedBody(CursorPolicy cursor, int seconds, CancellationToken cancelled);

    Parts parts_;
    std::optional<RememberedArea> lastArea_;
    // Cancelled by a second press of the delayed-capture key; present from that command to its capture.
    std::optional<CancellationSource> countdown_;
};

} // namespace kp
