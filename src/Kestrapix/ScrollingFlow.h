#pragma once
// The scrolling capture: a page taller than its area, scrolled by Kestrapix or by the user and stitched;
// the choice of mode, the wait for the input permission, the status panel, and what becomes of the page.
// Main thread only.

#include "KPCapture/CaptureService.h"
#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/WindowLocator.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/AreaSelector.h"

#include <functional>
#include <optional>

namespace kp {

class AppDesktop;
class CaptureRoad;
class EditorWindowController;
class Confirmations;
class Delivery;
class StatusPanel;

class ScrollingFlow final {
public:
    struct Parts {
        CaptureRoad& road;
        SettingsStore& settings;
        PermissionBroker& permissions;
        AppDesktop& desktop;
        CaptureService& captureService;
        // Needed only once a run starts; a test without runs has none.
        ScrollDriver* scrollDriver;
        WindowLocator* windowLocator;
        // Where an automatic run reads its frames; none reads them through the capture service.
        CaptureService* automaticFrames;
        ScrollingCaptureClock& clock;
        Confirmations& confirmations;
        Delivery& delivery;
        std::function<AreaSelector&()> areaSelection;
        // A stitched page opens in an editor, which may have something to say about it.
        std::function<EditorWindowController&(const CaptureResult&)> openEditor;
    };
    explicit ScrollingFlow(Parts parts);
    ScrollingFlow(const ScrollingFlow&) = delete;
    ScrollingFlow& operator=(const ScrollingFlow&) = delete;

    void captureScrolling();
    // The panel of the running scrolling capture or permission wait; none between them.
    [[nodiscard]] StatusPanel* statusPanel() const { return statusPanel_; }

private:
    enum class ScrollMode { automatic, manual };

    Task<void> runScrolling(CancellationToken gone);
    Task<std::optional<ScrollMode>> chooseScrollMode(CancellationToken gone);
    // Where input is posted only in a session the desktop allows: the mode that its answer leaves.
    Task<std::optional<ScrollMode>> openScrollSession(CancellationToken gone);
    bool confirmSingleInstallation();
    Task<bool> waitForAccessibility(CancellationToken gone);
    void deliverScroll(const StitchResult& result, ScrollingCaptureController& controller);
    void presentScrollFailure(const ScrollingCaptureError& error);

    Parts parts_;
    StatusPanel* statusPanel_ = nullptr;
};

} // namespace kp
