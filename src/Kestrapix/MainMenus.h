#pragma once
// The main menu of every window (editors, settings) and the hot keys it shows: the keys only as they are
// really held, refreshed once after any change of the bindings or grabs; and the one notice naming the
// hot keys that could not be set up. Main thread only.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "Kestrapix/MainMenuBuilder.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QMenuBar;
class QWidget;

namespace kp {

class Confirmations;
class EditorWindowController;
class MainMenuBar;

class MainMenus final : public QObject {
    Q_OBJECT

public:
    MainMenus(std::function<HotKeyCenter&()> hotKeys, KeyboardLayoutSource keyboardLayout,
              Confirmations& confirmations);

    // Runs with the held keys after each refresh, for the menus outside the windows (the tray's).
    std::function<void(const std::map<HotKeyID, QKeySequence>&)> onHeldKeys;

    // Takes the commands and the capture keys of the main menu, as they are now, for every window after.
    void install(MainMenuBuilder::Commands commands);
    [[nodiscard]] const MainMenuBuilder::Commands& commands() const { return commands_; }
    // The main menu as the window's menu bar, its items reaching `editor` (none: the settings window).
    MainMenuBar& addMainMenu(QWidget& window, EditorWindowController* editor);
    // addMainMenu(), handed to `install` to place in the window, and placed again whenever the capture
    // keys change.
    MainMenuBar& attachMainMenu(QWidget& window, EditorWindowController* editor,
                                std::function<void(QMenuBar*)> install);
    // The key each menu shows for a hot key: only what is bound and really grabbed.
    [[nodiscard]] std::map<HotKeyID, QKeySequence> heldHotKeys();
    // The menus show the hot keys as they are held, from the next turn of the event loop after any change.
    void followHotKeys();
    // One notice naming every action whose hot key could not be grabbed; nothing when all were.
    void reportUnavailableHotKeys(const std::map<HotKeyID, HotKeyCenter::RegistrationResult>& results);

private:
    void refreshHotKeyMenus();

    std::function<HotKeyCenter&()> hotKeys_;
    KeyboardLayoutSource keyboardLayout_;
    Confirmations& confirmations_;
    MainMenuBuilder::Commands commands_;
    bool refreshPending_ = false;
    struct AttachedMenu {
        QPointer<MainMenuBar> bar;
        std::function<void(QMenuBar*)> install;
    };
    std::vector<AttachedMenu> attachedMenus_;
};

} // namespace kp
