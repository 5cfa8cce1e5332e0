#pragma once
// The main menu as one window's menu bar, and that window's key dispatcher. A key press applies the
// enabled item that has the key; at most one is enabled at a time (Ctrl+C copies the image, and the text in
// a text field, whose commands are enabled only there). In an editor window a key that belongs to a
// disabled item or a placeholder does nothing: it never reaches the canvas's own keys. A focused widget
// that wants the key itself (a text field typing, a shortcut recorder recording) keeps it.

#include "Kestrapix/MainMenuBuilder.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

class QAction;
class QKeyEvent;
class QMenuBar;

namespace kp {

class MainMenuBar final : public QObject {
    Q_OBJECT

public:
    // Builds the menu bar for `window` (parented to it, for the window to host) and starts listening to its
    // keys. Goes with the window.
    MainMenuBar(std::vector<MainMenuSection> menus, QWidget& window, EditorWindowController* editor);
    ~MainMenuBar() override;
    MainMenuBar(const MainMenuBar&) = delete;
    MainMenuBar& operator=(const MainMenuBar&) = delete;

    [[nodiscard]] QMenuBar* menuBar() const { return bar_; }
    [[nodiscard]] MainMenuContext context() const { return {window_, editor_}; }

    // Brings every item's enabled state up to date; the menus do it each time they open.
    void validate();
    // The first enabled item in menu order with this key, submenus included; none when no item may take it.
    [[nodiscard]] const MainMenuItem* itemForKey(QKeyCombination key) const;
    // Applies the item a key press asks for; false when the key is left to the window.
    bool dispatch(const QKeyEvent& event);

    // The item with this title in the top-level menu of that title; none when there is no such item.
    [[nodiscard]] QAction* action(const QString& menu, const QString& title) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(QMenu& menu, const std::vector<MainMenuItem>& items);
    // Lists the open windows at the end of the menu, replacing the last list.
    void listWindows(QMenu& menu, const MainMenuItem& item);
    [[nodiscard]] bool hasItemForKey(QKeyCombination key) const;
    [[nodiscard]] bool focusClaims(QWidget& focus, const QKeyEvent& event);

    std::vector<MainMenuSection> menus_;
    QPointer<QWidget> window_;
    QPointer<EditorWindowController> editor_;
    QMenuBar* bar_ = nullptr;
    // Every command, placeholder and submenu in menu order, with the action that shows it.
    std::vector<std::pair<const MainMenuItem*, QAction*>> ordered_;
    bool asking_ = false;
    std::vector<QAction*> windowActions_;
};

} // namespace kp
