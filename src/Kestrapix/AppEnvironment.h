#pragma once
// The composition root: the one instance of a running Kestrapix. It owns the services the application is
// built over, makes the area selection and the hot-key centre on first use, and builds and wires the
// flows (the capture road, delivery, confirmations, scrolling, screen recognition, the windows, the
// menus); the flows run the commands. Main thread only.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/SettingsStore.h"
#include "KPSettingsUI/AboutInfo.h"
#include "Kestrapix/AppServices.h"
#include "Kestrapix/CaptureRoad.h"
#include "Kestrapix/CaptureSlot.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/Delivery.h"
#include "Kestrapix/MainMenus.h"
#include "Kestrapix/ScreenRecognitionFlow.h"
#include "Kestrapix/ScrollingFlow.h"
#include "Kestrapix/TaskKeeper.h"
#include "Kestrapix/TrayMenu.h"
#include "Kestrapix/WindowRegistry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kp {

class PermissionBridge;

class AppEnvironment final : public QObject {
    Q_OBJECT

public:
    AppEnvironment();
    explicit AppEnvironment(AppServices services);
    ~AppEnvironment() override;
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // Interrupted saves finished, status item and menu, the main menu, the Ctrl+Q policy, the hot keys, the
    // taskbar policy, the tray icon's visibility, a permission refresh and the temporary-folder prompt, in
    // that order. The menus' keys, the tray icon and the taskbar entries follow later changes at once.
    // Called once.
    void start();
    // The command a hot key or a command-line action names.
    void run(HotKeyID command);
    // A later launch reached this instance: the status menu at the pointer.
    void reopen() { tray_->reopen(); }
    // At termination: the Ctrl+Q filter and the tray icon go.
    void removeStatusItem();

    // ---- the flows ---------------------------------------------------------------------------------------
    [[nodiscard]] CaptureRoad& captures() { return *road_; }
    [[nodiscard]] Delivery& delivery() { return *delivery_; }
    [[nodiscard]] Confirmations& confirmations() { return *confirmations_; }
    [[nodiscard]] ScrollingFlow& scrolling() { return *scrolling_; }
    [[nodiscard]] ScreenRecognitionFlow& recognition() { return *recognition_; }
    [[nodiscard]] WindowRegistry& windows() { return *windows_; }
    [[nodiscard]] TrayMenu& trayMenu() { return *tray_; }
    [[nodiscard]] MainMenus& mainMenus() { return *menus_; }

    // ---- services ----------------------------------------------------------------------------------------
    [[nodiscard]] CaptureService& captureService() { return *captureService_; }
    [[nodiscard]] PermissionBroker& permissions() { return *permissions_; }
    [[nodiscard]] SettingsStore& settings() { return *settings_; }
    [[nodiscard]] AreaSelector& areaSelection();
    [[nodiscard]] HotKeyCenter& hotKeys();
    [[nodiscard]] PermissionBridge& permissionBridge();
    [[nodiscard]] StatusItem* statusItem() const { return confirmations_->statusItem(); }
    // The diagnostics report the settings window shows: the permission states as the broker last
    // classified them, no live probes.
    [[nodiscard]] QString diagnosticsReport();
    [[nodiscard]] static AboutInfo aboutInfo();
    // "0.1.0 (27)"; "0.0.0" and "0" stand in for a missing version or build.
    [[nodiscard]] static QString versionString();
    [[nodiscard]] static QString versionString(const QString& version, const QString& build);

private:
    void installHotKeys();
    // `command` run on the environment, while there is one.
    [[nodiscard]] std::function<void()> reach(void (*command)(AppEnvironment&));
    // What the tray's and the windows' menus run.
    [[nodiscard]] MainMenuBuilder::Commands applicationCommands();
    void promptToMoveIfTranslocated();
    // Keeps the login item in step with the "launchAtLogin" setting, now and after every change.
    void followLaunchAtLogin();
    void applyLaunchAtLogin();

    std::shared_ptr<DefaultsStore> defaults_;
    std::unique_ptr<CaptureService> captureService_;
    std::unique_ptr<PermissionBroker> permissions_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<AppDesktop> desktop_;
    std::function<std::unique_ptr<AreaSelector>(CaptureService&)> makeAreaSelection_;
    std::function<std::unique_ptr<HotKeyShim>()> makeHotKeyShim_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<ScrollDriver> scrollDriver_;
    std::unique_ptr<WindowLocator> windowLocator_;
    std::unique_ptr<CaptureService> scrollFrames_;
    ScrollingCaptureClock* clock_;
    TextRecognizerFactory makeTextRecognizer_;
    std::unique_ptr<TextClipboard> textClipboard_;
    std::function<std::expected<void, QString>(bool)> setLaunchAtLogin_;
    KeyboardLayoutSource keyboardLayout_;
    QString activeWindowUnavailable_;
    std::optional<bool> launchAtLoginApplied_;

    std::unique_ptr<AreaSelector> areaSelection_;
    std::unique_ptr<HotKeyCenter> hotKeys_;
    std::unique_ptr<PermissionBridge> permissionBridge_;
    CaptureSlot captureSlot_;
    TaskKeeper tasks_;
    // The flows, in the order they are built; the windows go first, while everything they reach exists.
    std::unique_ptr<Confirmations> confirmations_;
    std::unique_ptr<Delivery> delivery_;
    std::unique_ptr<CaptureRoad> road_;
    std::unique_ptr<ScrollingFlow> scrolling_;
    std::unique_ptr<MainMenus> menus_;
    std::unique_ptr<TrayMenu> tray_;
    std::unique_ptr<WindowRegistry> windows_;
    std::unique_ptr<ScreenRecognitionFlow> recognition_;
};

} // namespace kp
