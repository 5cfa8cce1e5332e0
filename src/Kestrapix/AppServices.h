#pragma once
// What the application is built over: the backends of the running desktop, picked in one place.

#include "KPCapture/CaptureService.h"
#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/WindowLocator.h"
#include "KPHotKeys/HotKeyShim.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPlatform/DesktopNotifier.h"
#include "KPPlatform/PermissionBroker.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/AreaSelector.h"
#include "Kestrapix/SaveWorker.h"

#include <chrono>
#include <functional>
#include <memory>

namespace kp {

// Everything the environment is built over. `system()` picks the backends of the running desktop, the one
// place that does; tests replace any part.
struct AppServices {
    std::shared_ptr<DefaultsStore> defaults;
    std::unique_ptr<CaptureService> captureService;
    std::unique_ptr<PermissionBroker> permissions;
    std::unique_ptr<AppDesktop> desktop;
    std::function<std::unique_ptr<AreaSelector>(CaptureService&)> makeAreaSelection;
    std::function<std::unique_ptr<HotKeyShim>()> makeHotKeyShim;
    // What a scrolling capture posts its scroll input through and asks which window it scrolls.
    std::unique_ptr<ScrollDriver> scrollDriver;
    std::unique_ptr<WindowLocator> windowLocator;
    // The clock scrolling captures, the wait for the input permission and the delayed capture's countdown
    // run on.
    ScrollingCaptureClock* clock = &ScrollingCaptureClock::steady();
    // The desktop's notification service; none shows confirmations on the tray alone.
    std::unique_ptr<DesktopNotifier> notifier;
    // Encodes and writes a save on a worker thread; none is the exporter.
    ImageSaver saveImage;
    bool showInTray = true;
    std::chrono::milliseconds confirmationDuration{2500};

    static AppServices system();
};

} // namespace kp
