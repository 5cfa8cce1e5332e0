/*
 * Builds a window's menu bar from a description in sections and items, and runs an item's command
 * on a click or a key press. build() creates the actions and records those of commands,
 * placeholders and submenus with their items in ordered_, which validate(), the key lookups and
 * action() walk. eventFilter() picks the key presses that start in this window, and dispatch()
 * offers them to the focused widget before it looks for an enabled item. ordered_ and the
 * connected lambdas point into menus_, so menus_ must not change once the bar is built.
 */
#include "Kestrapix/MainMenuBar.h"

#include "KPEditorUI/EditorWindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <utility>

namespace kp {
namespace {

// Other modifier bits, such as the keypad's, are masked out, as they would make the comparison
// with a menu key fail.
constexpr Qt::KeyboardModifiers keyModifiers =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// The combinations a key press may stand for. Shift+Tab arrives as Backtab; a symbol typed with Shift
// ("+" on most layouts) also matches its item without Shift, as Qt's own shortcuts do.
std::vector<QKeyCombination> combinations(const QKeyEvent& event) {
    int key = event.key();
    if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & keyModifiers;
    std::vector<QKeyCombination> result{QKeyCombination(modifiers, Qt::Key(key))};
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    // The exact combination stays first, so an item that asks for Shift wins over one that does
    // not. Ctrl+Shift+Plus yields itself and then Ctrl+Plus. Letters are left out, so that
    // Ctrl+Shift+S cannot set off an item on Ctrl+S, and so is Tab, so that Shift+Tab stays
    // distinct from Tab.
    if ((modifiers & Qt::ShiftModifier) && !letter && key != Qt::Key_Tab)
        result.emplace_back(modifiers & ~Qt::ShiftModifier, Qt::Key(key));
    return result;
}

// Only the first combination of a sequence is compared. The emptiness tests keep an item without a
// key from being asked for one.
bool answers(const MainMenuItem& item, QKeyCombination key) {
    if (!item.key.isEmpty() && item.key[0] == key) return true;
    return std::ranges::any_of(
        item.alternateKeys, [&](const QKeySequence& other) { return !other.isEmpty() && other[0] == key; });
}

} // namespace

MainMenuBar::MainMenuBar(std::vector<MainMenuSection> menus, QWidget& window, EditorWindowController* editor)
    : QObject(&window), menus_(std::move(menus)), window_(&window), editor_(editor) {
    bar_ = new QMenuBar(&window);
    for (const MainMenuSection& section : menus_) {
        QMenu* menu = bar_->addMenu(section.title);
        menu->setObjectName(section.title);
        build(*menu, section.items);
    }
    // Sets the first enabled states and titles; later each menu refreshes them just before it
    // opens.
    validate();
    // Installed on the application, the filter sees the events of other windows too, which is why
    // eventFilter() has to check the window.
    qApp->installEventFilter(this);
}

MainMenuBar::~MainMenuBar() {
    // qApp is null when the application object has gone before this one.
    if (qApp) qApp->removeEventFilter(this);
}

// Calls itself for submenus, so ordered_ lists the items depth first in menu order, each submenu
// ahead of its contents.
void MainMenuBar::build(QMenu& menu, const std::vector<MainMenuItem>& items) {
    connect(&menu, &QMenu::aboutToShow, this, &MainMenuBar::validate);
    for (const MainMenuItem& item : items) {
        switch (item.kind) {
        case MainMenuItem::Kind::separator:
            menu.addSeparator();
            continue;
        case MainMenuItem::Kind::submenu: {
            QMenu* submenu = menu.addMenu(item.title);
            ordered_.emplace_back(&item, submenu->menuAction());
            build(*submenu, item.items);
            continue;
        }
        case MainMenuItem::Kind::windowList:
            // The windows are looked up each time the menu opens, because they come and go while
            // the bar lives.
            connect(&menu, &QMenu::aboutToShow, this, [this, &menu, &item] { listWindows(menu, item); });
            continue;
        case MainMenuItem::Kind::command:
        case MainMenuItem::Kind::placeholder:
            break;
        }
        QAction* action = menu.addAction(item.title);
        // The menu shows the key; the dispatcher applies it, so the action's own shortcut never fires from
        // the window.
        QList<QKeySequence> keys{item.key};
        keys += item.alternateKeys;
        action->setShortcuts(item.key.isEmpty() ? QList<QKeySequence>() : keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        if (!item.unavailableReason.isEmpty()) {
            action->setToolTip(item.unavailableReason);
            menu.setToolTipsVisible(true);
        }
        if (item.kind == MainMenuItem::Kind::command) {
            // Enabled is asked again at the click, as the state may have changed since the menu
            // was last validated.
            connect(action, &QAction::triggered, this, [this, &item] {
                if (item.enabled(context())) item.perform(context());
            });
        }
        ordered_.emplace_back(&item, action);
    }
}

void MainMenuBar::validate() {
    const MainMenuContext now = context();
    for (const auto& [item, action] : ordered_) {
        action->setEnabled(item->enabled(now));
        if (item->currentTitle) action->setText(item->currentTitle(now));
    }
}

// The first match in menu order that is enabled wins, so items may share a key as long as their
// enabled states decide between them. It asks the item itself, since the action's state may date
// from the last validate().
const MainMenuItem* MainMenuBar::itemForKey(QKeyCombination key) const {
    const MainMenuContext now = context();
    for (const auto& [item, action] : ordered_) {
        if (item->kind == MainMenuItem::Kind::command && answers(*item, key) && item->enabled(now))
            return item;
    }
    return nullptr;
}

// Ignores the enabled state and counts placeholders as well: it tells whether a key belongs to the
// menu, not whether it can act now.
bool MainMenuBar::hasItemForKey(QKeyCombination key) const {
    return std::ranges::any_of(ordered_, [&](const auto& entry) {
        const MainMenuItem& item = *entry.first;
        return (item.kind == MainMenuItem::Kind::command || item.kind == MainMenuItem::Kind::placeholder) &&
               answers(item, key);
    });
}

bool MainMenuBar::dispatch(const QKeyEvent& event) {
    // The focused widget goes first, so that a text field, for example, can keep a key it edits
    // with; returning false lets the press reach it.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window_) {
        if (focusClaims(*focus, event)) return false;
    }
    bool claimed = false;
    for (const QKeyCombination& key : combinations(event)) {
        if (const MainMenuItem* item = itemForKey(key)) {
            item->perform(context());
            return true;
        }
        claimed = claimed || hasItemForKey(key);
    }
    // An editor's menu key is its item's alone, enabled or not; elsewhere (the settings window's Tab, say)
    // a key no enabled item takes goes on to the window.
    return claimed && editor_;
}

void MainMenuBar::listWindows(QMenu& menu, const MainMenuItem& item) {
    // Clears the entries of the last opening, separator included, or they would pile up.
    // exchange() empties the member first, and deleteLater() puts off the deletion until control
    // returns to the event loop.
    for (QAction* action : std::exchange(windowActions_, {})) {
        menu.removeAction(action);
        action->deleteLater();
    }
    if (!item.openWindows) return;
    const std::vector<QWidget*> windows = item.openWindows();
    if (windows.empty()) return;
    windowActions_.push_back(menu.addSeparator());
    for (QWidget* window : windows) {
        QAction* action = menu.addAction(window->windowTitle());
        action->setCheckable(true);
        action->setChecked(window == window_);
        // A window may be destroyed while its entry is still there; the QPointer then turns null
        // and the click does nothing.
        const QPointer<QWidget> target(window);
        connect(action, &QAction::triggered, this, [target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            target->show();
            target->raise();
            target->activateWindow();
        });
        windowActions_.push_back(action);
    }
}

bool MainMenuBar::focusClaims(QWidget& focus, const QKeyEvent& event) {
    // Qt's own question to a widget before any shortcut: does it want this key?
    QKeyEvent ask(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.nativeScanCode(),
                  event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                  event.count());
    // Starts out ignored, so that only a widget that accepts the event on purpose claims the key.
    ask.ignore();
    // While the question is out, eventFilter() lets key presses through, so one sent by the widget
    // in answer does not start another dispatch.
    asking_ = true;
    QCoreApplication::sendEvent(&focus, &ask);
    asking_ = false;
    return ask.isAccepted();
}

bool MainMenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || asking_ || !window_ || !watched->isWidgetType()) return false;
    // An open menu handles its own keys.
    if (QApplication::activePopupWidget()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) return false;
    // A key travels up from the focused widget to its window; it is ours once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    // With no focus in this window the press starts at the window itself. Without this test, a
    // press the focused widget ignores would be dispatched again at each parent it travels to.
    const QWidget* first = focus && focus->window() == window_ ? focus : window_.data();
    if (widget != first) return false;
    return dispatch(*static_cast<QKeyEvent*>(event));
}

// Searches the named top-level menu only, not its submenus, and returns null when nothing matches.
QAction* MainMenuBar::action(const QString& menu, const QString& title) const {
    for (QAction* top : bar_->actions()) {
        if (top->text() != menu || !top->menu()) continue;
        // By the item's own title: some read differently as the editor changes ("Undo Add Arrow").
        for (const auto& [item, action] : ordered_)
            if (item->title == title && top->menu()->actions().contains(action)) return action;
        // Falls back to the text on show, which also finds entries missing from ordered_, such as
        // those of the window list.
        for (QAction* item : top->menu()->actions())
            if (item->text() == title) return item;
    }
    return nullptr;
}

} // namespace kp
