/*
 * Turns the application's callbacks and the editor's commands into the menu descriptions that a
 * menu bar is later built from. No widget is created here: each item is data plus closures, and
 * those closures receive the window and editor as a context when they are asked or run, so one
 * description holds no window of its own. Small factories make the items by target (application,
 * window, text field, editor), and describe() puts the menus in order. Enabling and performing are
 * separate calls, so closures that need a target look it up again when they run.
 */
#include "Kestrapix/MainMenuBuilder.h"

#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorWindowController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kp {

// Works from the application-wide focus, so a field focused in another window gives none here;
// neither does a context whose window is gone. The spin box itself is returned, not its inner line
// edit: lineEditOf() resolves that.
QWidget* MainMenuContext::textField() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !window || focus->window() != window) return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus))
        return focus;
    return nullptr;
}

bool MainMenuItem::enabled(const MainMenuContext& context) const {
    switch (kind) {
    case Kind::command:
        // A command without an action is disabled whatever its rule says; that is how a missing
        // application callback greys out its item.
        return perform && (!isEnabled || isEnabled(context));
    case Kind::submenu:
        return !isEnabled || isEnabled(context);
    case Kind::placeholder:
    case Kind::separator:
    case Kind::windowList:
        // These kinds are never enabled, even if a rule or an action were set on them.
        break;
    }
    return false;
}

namespace MainMenuBuilder {
namespace {

QKeySequence key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeySequence(QKeyCombination(modifiers, k));
}

MainMenuItem command(const QString& title, QKeySequence shortcut, std::function<void()> run) {
    MainMenuItem item;
    item.title = title;
    item.key = std::move(shortcut);
    // The test must come before the wrapping: a lambda around an empty callback would itself count
    // as an action, so the item would look enabled and throw when chosen.
    if (run) item.perform = [run = std::move(run)](const MainMenuContext&) { run(); };
    return item;
}

// Takes a plain function pointer, so only free functions and lambdas without captures fit; the
// window always arrives through the context.
MainMenuItem windowCommand(const QString& title, QKeySequence shortcut, void (*run)(QWidget&)) {
    MainMenuItem item;
    item.title = title;
    item.key = std::move(shortcut);
    item.isEnabled = [](const MainMenuContext& context) { return context.window != nullptr; };
    item.perform = [run](const MainMenuContext& context) {
        // The context holds the window by QPointer, which turns null when the window is destroyed,
        // so the earlier enabled answer is not relied on.
        if (context.window) run(*context.window);
    };
    return item;
}

// The standard text actions, applied to the text field that has the keyboard.
struct TextAction {
    void (*lineEdit)(QLineEdit&);
    void (*textEdit)(QTextEdit&);
    void (*plainTextEdit)(QPlainTextEdit&);
};

QLineEdit* lineEditOf(QWidget* field) {
    // Null for a multi-line edit, and also for a null field, since qobject_cast passes null
    // through.
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line;
    // A spin box types into a line edit of its own.
    if (qobject_cast<QAbstractSpinBox*>(field)) return field->findChild<QLineEdit*>();
    return nullptr;
}

MainMenuItem textCommand(const QString& title, QKeySequence shortcut, TextAction action) {
    MainMenuItem item;
    item.title = title;
    item.key = std::move(shortcut);
    item.isEnabled = [](const MainMenuContext& context) { return context.textField() != nullptr; };
    // The field is found anew at this moment. Line edits and spin boxes are tried first, then the
    // two multi-line classes; if the focus has left every text field, all the casts give null and
    // nothing happens.
    item.perform = [action](const MainMenuContext& context) {
        QWidget* field = context.textField();
        if (QLineEdit* line = lineEditOf(field))
            action.lineEdit(*line);
        else if (auto* text = qobject_cast<QTextEdit*>(field))
            action.textEdit(*text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            action.plainTextEdit(*plain);
    };
    return item;
}

template <class Edit> void deleteSelection(Edit& edit) {
    // A text cursor edits the document directly, past the widget's read-only flag, so the flag has
    // to be checked here.
    if (edit.isReadOnly()) return;
    QTextCursor cursor = edit.textCursor();
    cursor.removeSelectedText();
    // textCursor() returns a copy; setting it back moves the visible cursor to where the selection
    // was.
    edit.setTextCursor(cursor);
}

void toggleMaximized(QWidget& window) {
    if (window.isMaximized())
        window.showNormal();
    else
        window.showMaximized();
}

void bringAllToFront(QWidget& window) {
    // Popups, tool tips and other special window types are left alone, and minimised windows stay
    // minimised.
    for (QWidget* other : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = other->windowType();
        if (other != &window && other->isVisible() && !other->isMinimized() &&
            (type == Qt::Window || type == Qt::Dialog))
            other->raise();
    }
    // The chosen window is raised last so that it ends above the others, then asks for the
    // keyboard.
    window.raise();
    window.activateWindow();
}

} // namespace

MainMenuItem stub(const QString& title, QKeySequence key) {
    MainMenuItem item;
    item.kind = MainMenuItem::Kind::placeholder;
    item.title = title;
    item.key = std::move(key);
    return item;
}

MainMenuItem separator() {
    MainMenuItem item;
    item.kind = MainMenuItem::Kind::separator;
    return item;
}

MainMenuItem editorItem(std::string_view identifier) {
    // The closures below keep this pointer, so the command must outlive every item made from it.
    const EditorCommand* command = EditorCommands::commandFor(identifier);
    Q_ASSERT(command);
    MainMenuItem item;
    // Reached where Q_ASSERT is compiled out: an unknown identifier then shows as a disabled entry
    // titled with the identifier itself. The length is passed along because a string_view need not
    // end in a null.
    if (!command) return stub(QString::fromUtf8(identifier.data(), qsizetype(identifier.size())));
    item.title = command->title;
    item.key = command->key();
    // Everything after the first key: three keys leave two alternates, one key or none leaves an
    // empty list.
    item.alternateKeys = command->keys.mid(1);
    item.isEnabled = [command](const MainMenuContext& context) {
        return context.editor && context.editor->isEnabled(*command);
    };
    item.perform = [command](const MainMenuContext& context) {
        if (context.editor) context.editor->run(*command);
    };
    // Set only for commands whose title changes, so an empty currentTitle means the fixed title
    // holds. Without an editor the fixed title is used as well.
    if (command->currentTitle) {
        item.currentTitle = [command](const MainMenuContext& context) {
            return context.editor ? context.editor->currentTitle(*command) : command->title;
        };
    }
    return item;
}

// MainMenus::addMainMenu picks the menus for a window without an editor by their titles, so
// renaming Kestrapix, Capture, Window or Help in its function below would drop it from such
// windows.
std::vector<MainMenuSection> describe(const Commands& commands) {
    return {applicationMenu(commands),
            captureMenu(commands),
            fileMenu(),
            editMenu(),
            drawMenu(),
            measureMenu(),
            zoomMenu(),
            windowMenu(commands),
            helpMenu(commands)};
}

MainMenuSection applicationMenu(const Commands& commands) {
    // The desktop hides no applications as a whole: there is nothing to hide or show again here.
    return {QStringLiteral("Kestrapix"),
            {
                command(QStringLiteral("About Kestrapix"), {}, commands.showAbout),
                separator(),
                command(QStringLiteral("Settings\u2026"), key(Qt::Key_Comma, Qt::ControlModifier),
                        commands.showSettings),
                separator(),
                command(QStringLiteral("Quit Kestrapix"), {}, commands.quit),
            }};
}

namespace {

// Built without a key, so a hot key held for the same action is not shown beside it.
MainMenuItem unavailable(const QString& title, const QString& reason) {
    MainMenuItem item = stub(title);
    item.unavailableReason = reason;
    return item;
}

} // namespace

MainMenuSection captureMenu(const Commands& commands) {
    // An action that is not in the map gets an empty sequence and so shows no key. The keys are
    // copied into the items; when the held keys change, MainMenus builds the menu bars anew.
    const auto held = [&](HotKeyID id) {
        const auto it = commands.captureKeys.find(id);
        return it == commands.captureKeys.end() ? QKeySequence() : it->second;
    };
    return {
        QStringLiteral("Capture"),
        {
            command(QStringLiteral("Capture Area\u2026"), held(HotKeyID::captureArea), commands.captureArea),
            command(QStringLiteral("Capture Fullscreen"), held(HotKeyID::captureFullscreen),
                    commands.captureFullscreen),
            commands.captureActiveWindowUnavailable.isEmpty()
                ? command(QStringLiteral("Capture Active Window"), held(HotKeyID::captureWindow),
                          commands.captureActiveWindow)
                : unavailable(QStringLiteral("Capture Active Window"),
                              commands.captureActiveWindowUnavailable),
            separator(),
            command(QStringLiteral("Capture Scrolling Page\u2026"), held(HotKeyID::captureScrolling),
                    commands.captureScrolling),
            separator(),
            command(QStringLiteral("Repeat Last Area"), held(HotKeyID::captureRepeat),
                    commands.captureRepeat),
            command(QStringLiteral("Delayed Capture"), held(HotKeyID::captureDelayed),
                    commands.captureDelayed),
        }};
}

// Shared by the File menu and by the Window menu of a window without an editor, so both offer the
// same title and key. close() sends a close event, which the window may refuse.
MainMenuItem closeItem() {
    return windowCommand(QStringLiteral("Close"), key(Qt::Key_W, Qt::ControlModifier),
                         [](QWidget& w) { w.close(); });
}

MainMenuSection fileMenu() {
    // Only what works: saving under another name, uploading, pinning, printing and opening files are not
    // there to offer.
    return {QStringLiteral("File"),
            {
                editorItem("copyImage"),
                editorItem("saveImage"),
                separator(),
                closeItem(),
            }};
}

// The text commands share keys such as Ctrl+C with editor commands. MainMenuBar::itemForKey takes
// the first enabled item in menu order, so their rule, a focused text field, is what keeps them
// out of the way elsewhere.
MainMenuSection editMenu() {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    return {QStringLiteral("Edit"),
            {
                editorItem("undo"),
                editorItem("redo"),
                separator(),
                editorItem("cropToSelection"),
                editorItem("resetCrop"),
                separator(),
                textCommand(QStringLiteral("Cut"), key(Qt::Key_X, ctrl),
                            {[](QLineEdit& f) { f.cut(); }, [](QTextEdit& f) { f.cut(); },
                             [](QPlainTextEdit& f) { f.cut(); }}),
                textCommand(QStringLiteral("Copy"), key(Qt::Key_C, ctrl),
                            {[](QLineEdit& f) { f.copy(); }, [](QTextEdit& f) { f.copy(); },
                             [](QPlainTextEdit& f) { f.copy(); }}),
                textCommand(QStringLiteral("Paste"), key(Qt::Key_V, ctrl),
                            {[](QLineEdit& f) { f.paste(); }, [](QTextEdit& f) { f.paste(); },
                             [](QPlainTextEdit& f) { f.paste(); }}),
                textCommand(QStringLiteral("Delete"), {},
                            {[](QLineEdit& f) {
                                 // del() removes the selection, or the character right of the
                                 // cursor when nothing is selected; deleteSelection() changes
                                 // nothing without a selection.
                                 if (!f.isReadOnly()) f.del();
                             },
                             deleteSelection<QTextEdit>, deleteSelection<QPlainTextEdit>}),
                textCommand(QStringLiteral("Select All"), key(Qt::Key_A, ctrl),
                            {[](QLineEdit& f) { f.selectAll(); }, [](QTextEdit& f) { f.selectAll(); },
                             [](QPlainTextEdit& f) { f.selectAll(); }}),
            }};
}

// Editor commands only, so a window without an editor does not get this menu.
MainMenuSection zoomMenu() {
    return {QStringLiteral("Zoom"),
            {
                editorItem("zoomIn"),
                editorItem("zoomOut"),
                editorItem("zoomToFit"),
                editorItem("zoomToActualSize"),
                editorItem("zoomToSelection"),
            }};
}

MainMenuSection windowMenu(const Commands& commands) {
    // The window manager minimises and maximises; "Maximize" is this desktop's name for a window's zoom.
    MainMenuItem windows;
    windows.kind = MainMenuItem::Kind::windowList;
    const auto list = commands.openWindows;
    MainMenuSection section{QStringLiteral("Window"),
                            {
                                windowCommand(QStringLiteral("Minimize"), key(Qt::Key_M, Qt::ControlModifier),
                                              [](QWidget& w) { w.showMinimized(); }),
                                windowCommand(QStringLiteral("Maximize"), {}, toggleMaximized),
                                separator(),
                                windowCommand(QStringLiteral("Bring All to Front"), {}, bringAllToFront),
                            }};
    // With no callback, as with the default Commands, the menu ends at Bring All to Front.
    // Otherwise the list goes last, and the copied callback is kept to be asked for the windows
    // later.
    if (list) {
        windows.openWindows = list;
        section.items.push_back(std::move(windows));
    }
    return section;
}

// About uses the same callback as the application menu. With the default Commands all three
// entries are present but disabled.
MainMenuSection helpMenu(const Commands& commands) {
    // What the settings window explains: the keys, the permissions with the diagnostics, and the version.
    return {QStringLiteral("Help"),
            {
                command(QStringLiteral("Keyboard Shortcuts"), {}, commands.showShortcuts),
                command(QStringLiteral("Permissions and Diagnostics"), {}, commands.showDiagnostics),
                separator(),
                command(QStringLiteral("About Kestrapix"), {}, commands.showAbout),
            }};
}

} // namespace MainMenuBuilder
} // namespace kp
