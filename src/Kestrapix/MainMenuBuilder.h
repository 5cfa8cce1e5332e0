#pragma once
// The main menu: every capture, editor, text and window command with its key, described once and built as
// the menu bar of each editor window and of the settings window, so that all of them show the same menus.
// This desktop has no menu bar of its own: each window carries one. The editor's items are the editor's
// own commands (EditorCommands): their titles, keys, enabling rules and actions come from there.

#include "KPHotKeys/HotKeyID.h"

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace kp {

class EditorWindowController;

// Where a command is applied: the window whose menu bar it was chosen from (or whose key it was), that
// window's editor (none on the settings window) and the window's text field that has the keyboard.
struct MainMenuContext {
    QPointer<QWidget> window;
    QPointer<EditorWindowController> editor;

    // The window's focused line or text field, spin box included; none when the keyboard is elsewhere.
    [[nodiscard]] QWidget* textField() const;
};

struct MainMenuItem {
    // `windowList` stands for the open windows, listed anew each time its menu opens.
    enum class Kind { command, placeholder, separator, submenu, windowList };

    Kind kind = Kind::command;
    QString title;
    QKeySequence key;
    QList<QKeySequence> alternateKeys; // answered too, not shown
    // None: always enabled (a command) or never (a placeholder).
    std::function<bool(const MainMenuContext&)> isEnabled;
    std::function<void(const MainMenuContext&)> perform;
    // The title as it stands now, where it changes with the editor ("Undo Add Arrow"); none: `title`.
    std::function<QString(const MainMenuContext&)> currentTitle;
    std::vector<MainMenuItem> items;                    // a submenu's
    std::function<std::vector<QWidget*>()> openWindows; // a window list's
    // A placeholder's reason, shown on hover: the command cannot work on this desktop.
    QString unavailableReason;

    [[nodiscard]] bool enabled(const MainMenuContext& context) const;
};

struct MainMenuSection {
    QString title;
    std::vector<MainMenuItem> items;
};

namespace MainMenuBuilder {

// The application's commands, from whoever runs them. A missing callback leaves its item disabled.
struct Commands {
    std::function<void()> captureArea;
    std::function<void()> captureFullscreen;
    std::function<void()> captureActiveWindow;
    std::function<void()> captureScrolling;
    std::function<void()> captureRepeat;
    std::function<void()> captureDelayed;
    std::function<void()> showSettings;
    std::function<void()> showAbout;
    std::function<void()> showShortcuts;   // the settings window's keys
    std::function<void()> showDiagnostics; // its permissions and the diagnostics report
    std::function<void()> quit;
    // The windows the Window menu lists, in order; none lists nothing.
    std::function<std::vector<QWidget*>()> openWindows;
    // The capture items' keys: the global hot keys that are really held, by action. An action without an
    // entry shows no key.
    std::map<HotKeyID, QKeySequence> captureKeys;
    // Why Capture Active Window cannot work on this desktop; empty where it can.
    QString captureActiveWindowUnavailable;
};

// The nine menus in order: Kestrapix, Capture, File, Edit, Draw, Measure, Zoom, Window, Help.
[[nodiscard]] std::vector<MainMenuSection> describe(const Commands& commands);

[[nodiscard]] MainMenuSection applicationMenu(const Commands& commands);
[[nodiscard]] MainMenuSection captureMenu(const Commands& commands);
[[nodiscard]] MainMenuSection fileMenu();
// Closes the window that has the keyboard (Ctrl+W): in the File menu of an editor, in the Window menu of a
// window without one.
[[nodiscard]] MainMenuItem closeItem();
[[nodiscard]] MainMenuSection editMenu();
[[nodiscard]] MainMenuSection drawMenu();
[[nodiscard]] MainMenuSection measureMenu();
[[nodiscard]] MainMenuSection zoomMenu();
[[nodiscard]] MainMenuSection windowMenu(const Commands& commands = {});
[[nodiscard]] MainMenuSection helpMenu(const Commands& commands = {});

// Shown, never enabled, and its key does nothing.
[[nodiscard]] MainMenuItem stub(const QString& title, QKeySequence key = {});
[[nodiscard]] MainMenuItem separator();

// The editor's command of that identifier: enabled while the window has an editor that may run it.
[[nodiscard]] MainMenuItem editorItem(std::string_view identifier);

} // namespace MainMenuBuilder
} // namespace kp
