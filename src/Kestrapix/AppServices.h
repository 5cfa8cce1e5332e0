#pragma once
// What the application is built over: the backends of the running desktop, picked in one place.

#include "KPCapture/CaptureService.h"
#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/WindowLocator.h"
#include "KPEditorUI/QtTextClipboard.h"
#include "KPEditorUI/TextClipboard.h"
#include "KPHotKeys/HotKeyShim.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPlatform/DesktopNotifier.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPRecognition/TextRecognizer.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/AreaSelector.h"
#include "Kestrapix/SaveWorker.h"

#include <QString>

#include <chrono>
#include <expected>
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
    // Where an automatic scrolling capture reads its frames; none reads them as every capture does.
    std::unique_ptr<CaptureService> scrollFrames;
    // The clock scrolling captures, the wait for the input permission and the delayed capture's countdown
    // run on.
    ScrollingCaptureClock* clock = &ScrollingCaptureClock::steady();
    // The desktop's notification service; none shows confirmations on the tray alone.
    std::unique_ptr<DesktopNotifier> notifier;
    // Encodes and writes a save on a worker thread; none is the exporter.
    ImageSaver saveImage;
    // Builds the text recogniser of the editor's and the screen's recognitions.
    TextRecognizerFactory makeTextRecognizer = &TextRecognizer::fromSettings;
    // Where recognised text, barcode payloads and colour values are copied.
    std::unique_ptr<TextClipboard> textClipboard = std::make_unique<QtTextClipboard>();
    // Writes (true) or removes (false) the entry that starts the application at login; the text says what
    // failed.
    std::function<std::expected<void, QString>(bool)> setLaunchAtLogin = &writeAutostartEntry;
    // The desktop's keyboard layout, which names the keys of hot keys and menu shortcuts; none names only
    // the keys Qt names.
    KeyboardLayoutSource keyboardLayout;
    // Why Capture Active Window cannot work on this desktop; empty where it can. Every menu shows the
    // command unavailable, with this as its reason.
    QString activeWindowUnavailable;
    bool showInTray = true;
    std::chrono::milliseconds confirmationDuration{2500};

    static AppServices system();
    // The desktop's autostart entry for the running executable.
    static std::expected<void, QString> writeAutostartEntry(bool wanted);
};

} // namespace kp
