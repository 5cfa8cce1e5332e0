#pragma once
// The status item's menu: the capture commands with the hot keys they are held on, the screenshots
// folder, settings, the permissions overview and Quit; and what a later launch or a desktop without a
// tray shows instead. Main thread only.

#include "KPHotKeys/HotKeyID.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/MainMenuBuilder.h"

#include <QKeySequence>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QMenu;
class QTimer;

namespace kp {

class AppDesktop;
class Confirmations;
class DesktopNotifier;
class TaskKeeper;

class TrayMenu final {
public:
    // What the menu's items run: the application's commands, as every window's menu has them, and text
    // recognition.
    struct Commands {
        MainMenuBuilder::Commands application;
        std::function<void()> recognizeText;
    };
    struct Parts {
        SettingsStore& settings;
        AppDesktop& desktop;
        PermissionBroker& permissions;
        TaskKeeper& tasks;
        Confirmations& confirmations;
        std::function<std::map<HotKeyID, QKeySequence>()> heldHotKeys;
        bool showInTray;
        DesktopNotifier* notifier;
        Commands commands;
    };
    explicit TrayMenu(Parts parts);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // The menu on the status item.
    void install();
    [[nodiscard]] std::unique_ptr<QMenu> buildMenu();
    // The capture items show the keys as they are held now.
    void showHeldKeys(const std::map<HotKeyID, QKeySequence>& held);

    void openFolder();
    void checkPermissions();
    // A later launch reached this instance: the menu at the pointer.
    void reopen();
    // Without a tray host nothing of the application shows: says once how to reach it. With one, takes
    // down such a notice left by an earlier run.
    void announceWithoutTray();
    // At quit: the notice goes with the application it speaks for.
    void withdrawNoticeAtQuit();
    // Long enough to be read, and gone before it turns into a stale claim on the screen.
    static constexpr std::chrono::milliseconds noticeTimeout{30'000};
    // How often the notice looks for a tray host that has appeared since.
    static constexpr std::chrono::milliseconds trayLookInterval{1'000};

private:
    Task<void> runPermissionsOverview();
    void withdrawNotice();

    // The capture items carry their hot-key action under this property.
    static constexpr const char* hotKeyProperty = "hotKeyID";
    Parts parts_;
    // Runs while the notice without a tray may still show.
    std::unique_ptr<QTimer> trayLook_;
};

} // namespace kp
