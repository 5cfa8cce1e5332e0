/*
 * Checks the menus by reading them as text, by triggering their items and by sending keys to the
 * focused widget, then looks for the effect in the editor, its document store, the clipboard and
 * the fixture's desktop, which records copies and alerts. Most tests start from EditorApp, which
 * opens one editor and finds the menu in its window. press() hands a key to whichever widget has
 * the keyboard, so focus() has to succeed first. The state of an open window's items is read after
 * validate(), and changes made straight in the store are followed by refreshAll() where the editor
 * has to take them up.
 */
#include "AppTesting.h"

#include "KPAnnotations/RectangleBody.h"
#include "KPAnnotations/TextBody.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"
#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/MainMenuBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTabWidget>

#include <algorithm>
#include <map>

namespace kp {
namespace {

using test::AppFixture;

// "Title\tKey" per item, "-" per separator, "Title ▸" and its items indented for a submenu, "[Menu]" per
// top-level menu.
QStringList listing(const QMenu& menu, const QString& indent = {}) {
    QStringList lines;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << indent + u'-';
        } else if (action->menu()) {
            lines << indent + action->text() + QStringLiteral(" \u25b8");
            lines << listing(*action->menu(), indent + QStringLiteral("  "));
        } else {
            // shortcut() gives an item's first key only, so a second key does not appear in the
            // listing; enabledKeys() below reads them all. An item without a key yields its title
            // alone, with no tab after it.
            const QString key = action->shortcut().toString(QKeySequence::NativeText);
            lines << indent + action->text() + (key.isEmpty() ? QString() : u'\t' + key);
        }
    }
    return lines;
}

QStringList listing(const QMenuBar& bar) {
    QStringList lines;
    for (QAction* top : bar.actions()) {
        lines << u'[' + top->text() + u']';
        // The menu is dereferenced unchecked, so each action directly on the bar has to carry a
        // menu.
        lines << listing(*top->menu());
    }
    return lines;
}

// Runs the event loop until the condition holds or two seconds have passed. The condition is
// tested before any event is processed, so one that already holds costs no time, and once more at
// the end, so one that comes true in the last pass still counts. It may therefore be called many
// times and should change nothing. AppFixture has a spinUntil of its own that takes the time limit
// as an argument, for slower work such as saving.
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The window in front with the keyboard on `widget`.
bool focus(QWidget& widget) {
    // A widget gets the keyboard only once its window is shown and active, and activation can
    // arrive as a later event, hence the wait. The result is false if that does not happen in
    // time, and the callers assert on it because every press() after it depends on it.
    widget.window()->show();
    widget.window()->activateWindow();
    widget.setFocus();
    return spinUntil([&] { return QApplication::focusWidget() == &widget; });
}

// Presses and releases a key on the widget with the keyboard, as the window system delivers it.
void press(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
    // The target is looked up once, so the release goes to the same widget even when the press
    // moved the keyboard elsewhere, as Tab does in the text field. That widget must still exist
    // after the press. With no focused widget the assertion fails and leaves this function, but
    // not the test that called it.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &up);
}

// Searches all descendants of the window for its menu. ASSERT cannot be used in a function that
// returns a value, so a missing menu is reported with EXPECT.
MainMenuBar& menuOf(QWidget& window) {
    auto* bar = window.findChild<MainMenuBar*>();
    EXPECT_NE(bar, nullptr);
    return *bar;
}

// The order of the members matters: they are initialised from top to bottom, the editor is opened
// through app, and the menu is looked up in the editor's window. Both references point at objects
// this struct does not own, so they hold only as long as that editor exists.
struct EditorApp {
    AppFixture app;
    EditorWindowController& editor = app.env->windows().openEditor(test::result());
    MainMenuBar& menu = menuOf(*editor.window());

    DocumentStore& store() { return editor.parts().store(); }
    // Adds one annotation directly to the store, without tool or mouse, as a single step that can
    // be undone and is named "Add Rectangle". Several tests count on that: one undo brings the
    // number of annotations from 1 back to 0. The refresh afterwards lets the editor's parts catch
    // up with the document.
    void addRectangle() {
        store().add(RectangleBody(ImageRect(1, 1, 4, 3), 0),
                    {RGBAColor::blue, 2, StrokeDash::solid, FillMode::translucent, 14, 1});
        editor.parts().refresh().refreshAll();
    }
};

TEST(MainMenu, nineMenusWithTheirItemsKeysAndPlaceholders) {
    AppFixture app;
    EditorWindowController& editor = app.env->windows().openEditor(test::result());
    const QMenuBar* bar = menuOf(*editor.window()).menuBar();
    ASSERT_NE(bar, nullptr);
    // Without an X server no layout names a key: the capture items then show none (the X tests see them).
    const auto held = [](HotKeyID id) {
        const auto binding = HotKeyIDs::defaultBinding(id);
        const QString key =
            binding ? binding->menuKeyEquivalent(std::nullopt).toString(QKeySequence::NativeText) : QString();
        return key.isEmpty() ? key : u'\t' + key;
    };
    // The complete menu in order, compared as a whole: adding, moving, renaming or rekeying an
    // item anywhere means changing this list as well. Lines have the form listing() produces, so
    // the three styles under "Backdrop Style ▸" start with two spaces.
    const QStringList expected = QStringList{"[Kestrapix]",
                                             "About Kestrapix",
                                             "-",
                                             "Settings…\tCtrl+,",
                                             "-",
                                             "Quit Kestrapix",
                                             "[Capture]",
                                             "Capture Area…" + held(HotKeyID::captureArea),
                                             "Capture Fullscreen" + held(HotKeyID::captureFullscreen),
                                             "Capture Active Window" + held(HotKeyID::captureWindow),
                                             "-",
                                             "Capture Scrolling Page…" + held(HotKeyID::captureScrolling),
                                             "-",
                                             "Repeat Last Area" + held(HotKeyID::captureRepeat),
                                             "Delayed Capture" + held(HotKeyID::captureDelayed),
                                             "[File]",
                                             "Copy Image\tCtrl+C",
                                             "Save Image\tCtrl+S",
                                             "-",
                                             "Close\tCtrl+W",
                                             "[Edit]",
                                             "Undo\tCtrl+Z",
                                             "Redo\tCtrl+Shift+Z",
                                             "-",
                                             "Crop to Selection\tCtrl+K",
                                             "Reset Crop",
                                             "-",
                                             "Cut\tCtrl+X",
                                             "Copy\tCtrl+C",
                                             "Paste\tCtrl+V",
                                             "Delete",
                                             "Select All\tCtrl+A",
                                             "[Draw]",
                                             "Select\tV",
                                             "-",
                                             "Arrow\tA",
                                             "Line\tL",
                                             "Rectangle\tR",
                                             "Oval\tO",
                                             "Text\tT",
                                             "Freehand\tD",
                                             "Highlighter\tH",
                                             "Blur / Conceal\tB",
                                             "Counter\tN",
                                             "-",
                                             "Duplicate\tCtrl+D",
                                             "Delete Annotation\tBackspace",
                                             "Flatten Annotations\tCtrl+E",
                                             "-",
                                             "Spotlight\tS",
                                             "Magnifier\tM",
                                             "Ruler\tU",
                                             "Place Image…\tI",
                                             "Place Image from Clipboard\tShift+I",
                                             "-",
                                             "Backdrop",
                                             "Backdrop Style ▸",
                                             "  Gradient",
                                             "  Light",
                                             "  Dark",
                                             "Add Capture…\tCtrl+Shift+K",
                                             "[Measure]",
                                             "Copy Pixel Colour\tTab",
                                             "Copy Text Colour\tShift+Tab",
                                             "Copy Average Colour\tC",
                                             "-",
                                             "Auto-fit Selection\tCtrl+Shift+A",
                                             "Show Sizes in Points\tP",
                                             "-",
                                             "Add Colour to Contrast Check\tX",
                                             "Clear Contrast Check",
                                             "-",
                                             "Recognise Text\tCtrl+Shift+O",
                                             "Recognise QR or Barcode",
                                             "[Zoom]",
                                             "Zoom In\tCtrl++",
                                             "Zoom Out\tCtrl+-",
                                             "Zoom to Fit\tCtrl+1",
                                             "Actual Size (100%)\tCtrl+0",
                                             "Zoom to Selection\tCtrl+2",
                                             "[Window]",
                                             "Minimize\tCtrl+M",
                                             "Maximize",
                                             "-",
                                             "Bring All to Front",
                                             "[Help]",
                                             "Keyboard Shortcuts",
                                             "Permissions and Diagnostics",
                                             "-",
                                             "About Kestrapix"};
    // Joined into one text each, so that a failure is shown as a difference between lines instead
    // of two long lists.
    EXPECT_EQ(listing(*bar).join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    // The settings window carries only the menus that act on it: the application's, Capture, Window, Help.
    const QStringList kept{"[Kestrapix]", "[Capture]", "[Window]", "[Help]"};
    // Close and its Ctrl+W, in the File menu of an editor, lead its Window menu.
    QStringList settingsMenus;
    // Carries the decision made at a "[Menu]" line over to the items below it. "[Capture]"
    // switches it on and its items are copied; "[File]" switches it off and everything is skipped
    // until "[Window]". There the two extra lines go in straight after the heading, giving
    // "[Window]", "Close\tCtrl+W", "-", "Minimize\tCtrl+M" and so on.
    bool keeping = false;
    for (const QString& line : expected) {
        if (line.startsWith(u'[')) keeping = kept.contains(line);
        if (keeping) settingsMenus << line;
        if (line == "[Window]")
            settingsMenus << "Close\tCtrl+W"
                          << "-";
    }
    app.env->windows().showSettings();
    EXPECT_EQ(
        listing(*menuOf(*app.env->windows().settingsWindow()->window()).menuBar()).join(u'\n').toStdString(),
        settingsMenus.join(u'\n').toStdString());
}

TEST(MainMenu, applicationItemsRunTheirCallbacksAndAMissingOneIsDisabled) {
    // Builds the menus from a hand-made set of commands, without an application. Only two
    // callbacks are set, so the other items named below show how an item with no callback behaves.
    std::vector<std::string> ran;
    MainMenuBuilder::Commands commands;
    commands.captureArea = [&] { ran.push_back("area"); };
    commands.quit = [&] { ran.push_back("quit"); };
    // Only the area capture gets an entry in captureKeys. That Capture Fullscreen then has no
    // shortcut shows that the items take their keys from this map and do not fall back on the
    // default bindings.
    const QKeySequence areaKey(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_2));
    commands.captureKeys = {{HotKeyID::captureArea, areaKey}};
    // Declared before the menu that is built on it, so it is destroyed after that menu.
    QWidget window;
    MainMenuBar menu(MainMenuBuilder::describe(commands), window, nullptr);
    EXPECT_EQ(menu.action("Capture", "Capture Area…")->shortcut(), areaKey);
    EXPECT_TRUE(menu.action("Capture", "Capture Fullscreen")->shortcut().isEmpty());
    for (const char* title : {"Capture Fullscreen", "Capture Active Window", "Capture Scrolling Page…"})
        EXPECT_FALSE(menu.action("Capture", title)->isEnabled()) << title;
    EXPECT_FALSE(menu.action("Kestrapix", "Settings…")->isEnabled());
    menu.action("Capture", "Capture Area…")->trigger();
    menu.action("Kestrapix", "Quit Kestrapix")->trigger();
    // The exact list shows that each trigger ran its own callback once, and that it had run by the
    // time trigger() returned.
    EXPECT_EQ(ran, (std::vector<std::string>{"area", "quit"}));
}

TEST(MainMenu, aboutShowsTheSettingsWindowOnItsAboutPane) {
    EditorApp e;
    e.menu.action("Kestrapix", "About Kestrapix")->trigger();
    SettingsWindowController* settings = e.app.env->windows().settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->window()->isVisible());
    // The pane's enumerator is used directly as a tab index, so the order of the enumerators has
    // to match the order in which the tabs are added.
    EXPECT_EQ(settings->rootView()->tabs()->currentIndex(), int(SettingsRootView::about));
}

TEST(MainMenu, onTheSettingsWindowOnlyTheApplicationAndWindowItemsAreEnabled) {
    AppFixture app;
    app.env->windows().showSettings();
    QWidget& window = *app.env->windows().settingsWindow()->window();
    MainMenuBar& menu = menuOf(window);
    menu.validate();
    // Matched by title alone, so "About Kestrapix" stands for both the item in the application
    // menu and the one in Help. The comparison below works in both directions: an item listed here
    // must be enabled, and one that is not listed must be disabled.
    const QStringList enabled{"About Kestrapix",
                              "Settings…",
                              "Quit Kestrapix",
                              "Capture Area…",
                              "Capture Fullscreen",
                              "Capture Active Window",
                              "Capture Scrolling Page…",
                              "Repeat Last Area",
                              "Delayed Capture",
                              "Keyboard Shortcuts",
                              "Permissions and Diagnostics",
                              "Close",
                              "Minimize",
                              "Maximize",
                              "Bring All to Front"};
    for (QAction* top : menu.menuBar()->actions()) {
        for (QAction* item : top->menu()->actions()) {
            if (item->isSeparator()) continue;
            SCOPED_TRACE(item->text().toStdString());
            // The editor's items have no editor here.
            EXPECT_EQ(item->isEnabled(), enabled.contains(item->text()));
        }
    }

    // A text field keeps its own editing keys, with no Edit menu.
    app.env->windows().settingsWindow()->rootView()->tabs()->setCurrentIndex(SettingsRootView::advanced);
    QLineEdit* field = nullptr;
    for (QLineEdit* line : window.findChildren<QLineEdit*>())
        if (!field && line->isVisible() && line->isEnabled() && !line->isReadOnly()) field = line;
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(focus(*field));
    field->setText(QStringLiteral("240"));
    // setText() leaves nothing selected, so Ctrl+C has something to copy only if Ctrl+A reached
    // the field first. The clipboard holding all of "240" proves both keys at once.
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "240");

    // Ctrl+W closes the settings window.
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST(MainMenu, aKeyRunsTheItemThatShowsItAndADisabledItemsKeyDoesNothing) {
    EditorApp e;
    ASSERT_TRUE(focus(e.editor.parts().canvas()));
    // Collects the editor's status messages. While it stays empty, no command has run that would
    // have reported something, which the checks below use to notice a key that reached the wrong
    // command.
    std::vector<QString> said;
    QObject::connect(&e.editor, &EditorWindowController::statusMessage,
                     [&](const QString& text) { said.push_back(text); });

    // Ctrl+C: the image (a text field's Copy is enabled only in a text field).
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(e.app.desktop->copied.size(), 1u);

    // Ctrl+K crops: without a selection it does nothing at all, and never adds a backdrop.
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(e.store().document().backdrop.has_value());
    // A crop or a backdrop would be a change to the document that can be undone, so having nothing
    // to undo shows that the key left the document alone.
    EXPECT_FALSE(e.store().canUndo());
    e.store().setSelection(ImageRect(2, 2, 3, 2));
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(e.store().document().isCropped());
    EXPECT_FALSE(e.store().document().backdrop.has_value());
    // Takes the crop back so that the undo history is empty again. Otherwise Ctrl+Z in the loop
    // below would have something to undo, and the checks there that nothing can be undone would
    // fail from the start.
    e.editor.run(*EditorCommands::commandFor("undo"));

    // "m": the magnifier tool; the blur mode is never stepped by it.
    press(Qt::Key_M, {}, QStringLiteral("m"));
    EXPECT_EQ(e.editor.parts().tools().tool(), EditorTool::draw(AnnotationKind::magnifier));
    EXPECT_TRUE(said.empty());
    // Puts the Select tool back, so the keys that follow are not pressed with the magnifier
    // active.
    e.editor.run(*EditorCommands::commandFor("toolSelect"));

    // Keys of placeholders and disabled items reach no other command, the canvas's measuring keys included.
    const double zoom = e.editor.parts().canvas().canvasTransform().zoom();
    // Several of these share a letter with an item that has no modifier, and must not fall through
    // to it. Ctrl+P would otherwise act as P and switch sizes to points, which showLogicalPoints()
    // would reveal; Ctrl+X would act as X and start a contrast comparison. Ctrl+A must not act on
    // the canvas either, hence the check that no selection has appeared.
    for (const auto& [key, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_P, Qt::ControlModifier},
             {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_X, Qt::ControlModifier},
             {Qt::Key_A, Qt::ControlModifier},
             {Qt::Key_V, Qt::ControlModifier},
             {Qt::Key_Z, Qt::ControlModifier},
             {Qt::Key_2, Qt::ControlModifier}}) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString().toStdString());
        // Cleared on every round, so that each key meets the same state: nothing selected, and so
        // nothing for Zoom to Selection to act on.
        e.store().setSelection(std::nullopt);
        e.editor.parts().refresh().refreshAll();
        press(key, modifiers);
        EXPECT_FALSE(e.editor.parts().measurement().showLogicalPoints());
        EXPECT_FALSE(e.editor.parts().measurement().comparison().has_value());
        EXPECT_FALSE(e.store().document().selection.has_value());
        EXPECT_FALSE(e.store().canUndo());
        EXPECT_EQ(e.editor.parts().canvas().canvasTransform().zoom(), zoom);
        EXPECT_TRUE(said.empty());
    }

    // Ctrl+E: flatten; the upload placeholder shows no key.
    e.addRectangle();
    press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(e.store().annotations().count(), 0u);
}

// Every key an enabled item of the window's menus answers, with the items' titles.
std::map<QString, QStringList> enabledKeys(MainMenuBar& menu) {
    menu.validate();
    std::map<QString, QStringList> keys;
    std::function<void(const QMenu&)> walk = [&](const QMenu& m) {
        for (QAction* action : m.actions()) {
            if (action->menu()) walk(*action->menu());
            if (!action->isEnabled()) continue;
            for (const QKeySequence& key : action->shortcuts())
                keys[key.toString()] << action->text();
        }
    };
    for (QAction* top : menu.menuBar()->actions())
        walk(*top->menu());
    return keys;
}

TEST(MainMenu, inEveryEditorStateNoTwoEnabledItemsAnswerOneKey) {
    EditorApp e;
    CanvasView& canvas = e.editor.parts().canvas();
    ASSERT_TRUE(focus(canvas));
    // Run once for each state the editor is put into. An entry with two titles means that one key
    // press would have two candidates, and the message names both.
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        for (const auto& [key, titles] : enabledKeys(e.menu))
            EXPECT_EQ(titles.size(), 1) << key.toStdString() << ": " << titles.join(", ").toStdString();
    };
    check("no selection");
    e.store().setSelection(ImageRect(1, 1, 4, 3));
    e.editor.parts().refresh().refreshAll();
    check("a selection");
    // Makes sure the state was really reached: had the selection not been taken up by the menu,
    // the check before this would have tested the first state a second time.
    EXPECT_TRUE(e.menu.action("Edit", "Crop to Selection")->isEnabled());
    e.addRectangle();
    // The rectangle is the only annotation in the document, so the first one is it.
    e.store().select(e.store().annotations().all().front().id);
    e.editor.parts().refresh().refreshAll();
    check("an annotation selected");
    EXPECT_TRUE(e.menu.action("Draw", "Delete Annotation")->isEnabled());

    e.editor.parts().tools().setTool(EditorTool::draw(AnnotationKind::text));
    // Converts a position in the image to one on the canvas, so the click lands on the intended
    // pixel whatever the zoom and offset.
    const QPointF at = canvas.viewPoint(ImagePoint(6, 5));
    // A complete click: for a mouse event, buttons() describes the state after the event, so the
    // left button is held in the press and no button in the release. With the text tool active it
    // opens the text field on the canvas.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, canvas.mapTo(canvas.window(), at), canvas.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &click);
    }
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == canvas.textEditor(); }));
    check("a text being typed");
    // Copy and Copy Image both answer Ctrl+C, so exactly one of them may be enabled, and while
    // text is being typed it has to be Copy. Copy Pixel Colour is disabled for a similar reason:
    // its Tab belongs to the text field then.
    EXPECT_TRUE(e.menu.action("Edit", "Copy")->isEnabled());
    EXPECT_FALSE(e.menu.action("File", "Copy Image")->isEnabled());
    EXPECT_FALSE(e.menu.action("Measure", "Copy Pixel Colour")->isEnabled());

    // Tab ends the edit and copies no colour over the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    press(Qt::Key_T, {}, QStringLiteral("T"));
    press(Qt::Key_Tab);
    EXPECT_FALSE(canvas.textEditor()->isVisible());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
    const auto texts = e.store().annotations().all();
    // The rectangle added earlier is in the list too, so the text is searched for by its kind of
    // body; as<TextBody>() gives null for the others.
    EXPECT_TRUE(std::ranges::any_of(texts, [](const Annotation& a) {
        const TextBody* body = a.body.as<TextBody>();
        return body && body->text == QStringLiteral("T");
    }));
}

TEST(MainMenu, ctrlEqualsZoomsInAndTheWindowMenuListsTheOpenWindows) {
    EditorApp e;
    ASSERT_TRUE(focus(e.editor.parts().canvas()));
    // Fixes the starting zoom at 1.0, so the two steps can be checked as exact numbers: Ctrl+=
    // doubles it to 2.0 and Ctrl+- halves it back to 1.0.
    e.editor.run(*EditorCommands::commandFor("zoomToActualSize"));
    press(Qt::Key_Equal, Qt::ControlModifier, QStringLiteral("="));
    EXPECT_EQ(e.editor.parts().canvas().canvasTransform().zoom(), 2.0);
    press(Qt::Key_Minus, Qt::ControlModifier, QStringLiteral("-"));
    EXPECT_EQ(e.editor.parts().canvas().canvasTransform().zoom(), 1.0);

    EditorWindowController& second = e.app.env->windows().openEditor(test::result(Qt::blue));
    e.app.env->windows().showSettings();
    QMenu* window = nullptr;
    for (QAction* top : e.menu.menuBar()->actions())
        if (top->text() == u"Window") window = top->menu();
    ASSERT_NE(window, nullptr);
    // Sends the signal an opening menu sends, which is when the list of windows is brought up to
    // date, and so needs no menu on screen. The entries for windows are told apart from items such
    // as Minimize by being checkable. Here that gives three: two editors and the settings window.
    const auto listed = [&] {
        emit window->aboutToShow();
        QList<QAction*> windows;
        for (QAction* action : window->actions())
            if (action->isCheckable()) windows << action;
        return windows;
    };
    QList<QAction*> windows = listed();
    ASSERT_EQ(windows.size(), 3);
    // The window whose menu it is shows checked; choosing another brings it forward.
    EXPECT_EQ(std::ranges::count_if(windows, [](QAction* a) { return a->isChecked(); }), 1);
    EXPECT_TRUE(std::ranges::any_of(windows, [](QAction* a) { return a->text() == u"Settings"; }) ||
                std::ranges::any_of(windows, [](QAction* a) { return a->text().contains(u"Settings"); }));
    // Listed again, not added to.
    EXPECT_EQ(listed().size(), 3);
    // A window that is only hidden, not closed, also drops out of the list.
    second.window()->hide();
    EXPECT_EQ(listed().size(), 2);
}

TEST(MainMenu, toolLettersAndEditorKeysActOnTheCanvas) {
    EditorApp e;
    ASSERT_TRUE(focus(e.editor.parts().canvas()));
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        // The drawing tool the key should choose. Without a value the loop checks nothing for that
        // row.
        std::optional<AnnotationKind> tool;
    };
    for (const Case& c : std::vector<Case>{{Qt::Key_R, {}, "r", AnnotationKind::rectangle},
                                           {Qt::Key_A, {}, "a", AnnotationKind::arrow},
                                           {Qt::Key_T, {}, "t", AnnotationKind::text},
                                           {Qt::Key_B, {}, "b", AnnotationKind::conceal},
                                           {Qt::Key_I, Qt::ShiftModifier, "I", std::nullopt},
                                           {Qt::Key_V, {}, "v", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        // Each round starts from the Line tool, which none of the keys selects. A key that does
        // nothing therefore leaves Line active and fails, instead of passing on the tool of an
        // earlier round.
        e.editor.parts().tools().setTool(EditorTool::draw(AnnotationKind::line));
        press(c.key, c.modifiers, QString::fromUtf8(c.text));
        if (c.tool) {
            EXPECT_EQ(e.editor.parts().tools().tool(), EditorTool::draw(*c.tool));
        }
    }
    // Checks the last row, V, which has no drawing tool to compare with. It has to stay last for
    // this to hold.
    EXPECT_EQ(e.editor.parts().tools().tool(), EditorTool::select());

    // Undo and redo only with something to undo or redo; Ctrl+Shift+Z is redo.
    e.addRectangle();
    // Brings the items up to date with the new history: one change to undo and none to redo. The
    // two key presses after it then take the number of annotations from 1 to 0 and back to 1.
    menuOf(*e.editor.window()).validate();
    EXPECT_TRUE(e.menu.action("Edit", "Undo")->isEnabled());
    EXPECT_FALSE(e.menu.action("Edit", "Redo")->isEnabled());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.store().annotations().count(), 0u);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.store().annotations().count(), 1u);

    // Ctrl+S saves.
    e.app.settings().setValue(Settings::afterCapture, AfterCapture::editor);
    press(Qt::Key_S, Qt::ControlModifier);
    // The file is written off the main thread.
    EXPECT_TRUE(e.app.spinUntil([&] { return e.app.env->delivery().savesInProgress() == 0; }, 10000));
    EXPECT_EQ(QDir(e.app.folder()).entryList(QDir::Files).size(), 1);
    // Once written, the shot counts as kept: closing asks nothing.
    EXPECT_TRUE(e.app.spinUntil([&] { return !e.editor.hasUnsavedChanges(); }, 10000));

    // Zoom in with Ctrl and "+" typed with Shift, as on most layouts.
    const double before = e.editor.parts().canvas().canvasTransform().zoom();
    press(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("+"));
    EXPECT_GT(e.editor.parts().canvas().canvasTransform().zoom(), before);

    // Ctrl+W closes the editor.
    press(Qt::Key_W, Qt::ControlModifier);
    // The window may close only once events have been processed, so the count is waited for. The
    // editor and menu references in e should not be used past this point.
    EXPECT_TRUE(spinUntil([&] { return e.app.env->windows().openEditorCount() == 0; }));
}

// The Edit menu names the change that Undo and Redo would take back or make again.
TEST(MainMenu, undoAndRedoNameTheChangeTheyAct) {
    EditorApp e;
    // Reads both titles after validate(), which is where they are brought in line with the undo
    // history. A direction with nothing to act on shows its bare word, so undoing the only change
    // moves "Add Rectangle" from the first title to the second.
    const auto titles = [&] {
        e.menu.validate();
        return std::pair(e.menu.action("Edit", "Undo")->text(), e.menu.action("Edit", "Redo")->text());
    };
    EXPECT_EQ(titles(), std::pair(QStringLiteral("Undo"), QStringLiteral("Redo")));
    e.addRectangle();
    EXPECT_EQ(titles(), std::pair(QStringLiteral("Undo Add Rectangle"), QStringLiteral("Redo")));
    e.editor.run(*EditorCommands::commandFor("undo"));
    EXPECT_EQ(titles(), std::pair(QStringLiteral("Undo"), QStringLiteral("Redo Add Rectangle")));
}

// Every item, in every menu and submenu.
void eachItem(const std::vector<MainMenuSection>& menus,
              const std::function<void(const MainMenuItem&)>& visit) {
    std::function<void(const std::vector<MainMenuItem>&)> walk = [&](const std::vector<MainMenuItem>& items) {
        for (const MainMenuItem& item : items) {
            visit(item);
            walk(item.items);
        }
    };
    for (const MainMenuSection& menu : menus)
        walk(menu.items);
}

TEST(MainMenu, theMenusHoldOnlyWhatWorksAndShowEachKeyOnce) {
    // No placeholder that can never be chosen, and so no key shown twice behind one: Ctrl+Shift+O is
    // Recognise Text's alone. Only the text fields' Copy shares a key, with Copy Image, and never both
    // enabled at once (the test below).
    EditorApp e;
    MainMenuBuilder::Commands commands;
    // An item whose callback is missing comes out disabled, so each one gets a function that does
    // nothing. A callback added to Commands belongs in this list too.
    for (std::function<void()>* command :
         {&commands.captureArea, &commands.captureFullscreen, &commands.captureActiveWindow,
          &commands.captureScrolling, &commands.captureRepeat, &commands.captureDelayed,
          &commands.showSettings, &commands.showAbout, &commands.showShortcuts, &commands.showDiagnostics,
          &commands.quit})
        *command = [] {};
    // Every capture command with a key of its own, as a full set of held hot keys shows them.
    for (int i = 0; i < 6; ++i)
        commands.captureKeys[HotKeyID(i)] =
            QKeySequence(QKeyCombination(Qt::MetaModifier | Qt::ControlModifier, Qt::Key(Qt::Key_1 + i)));
    std::map<QString, QStringList> shown;
    eachItem(MainMenuBuilder::describe(commands), [&](const MainMenuItem& item) {
        EXPECT_NE(item.kind, MainMenuItem::Kind::placeholder) << item.title.toStdString();
        // Only commands that show a key are gathered; with empty keys let in, all items without
        // one would fall together under the empty string and look like duplicates.
        if (item.kind == MainMenuItem::Kind::command && !item.key.isEmpty())
            shown[item.key.toString()] << item.title;
    });
    for (const auto& [key, titles] : shown) {
        // Both sides are turned into text by the same call, so the comparison does not depend on
        // how a key is spelled.
        if (key == QKeySequence(Qt::CTRL | Qt::Key_C).toString()) continue;
        EXPECT_EQ(titles.size(), 1) << key.toStdString() << ": " << titles.join(", ").toStdString();
    }
    // The loop above cannot notice a key that is missing altogether. Here a missing one gives an
    // empty entry of size 0, which fails just as a duplicate would.
    EXPECT_EQ(shown[QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O).toString()].size(), 1);

    // The Help menu's items work: each opens the settings window where it explains.
    e.menu.validate();
    // Each row names a different tab, so from the second on, an item has to switch a settings
    // window that is already open.
    for (const auto& [title, tab] : std::vector<std::pair<const char*, int>>{
             {"Keyboard Shortcuts", SettingsRootView::shortcuts},
             {"Permissions and Diagnostics", SettingsRootView::permissions},
             {"About Kestrapix", SettingsRootView::about}}) {
        SCOPED_TRACE(title);
        QAction* item = e.menu.action("Help", title);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        SettingsWindowController* settings = e.app.env->windows().settingsWindow();
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->window()->isVisible());
        EXPECT_EQ(settings->rootView()->tabs()->currentIndex(), tab);
    }

    // Keys the placeholders once showed do nothing.
    ASSERT_TRUE(focus(e.editor.parts().canvas()));
    press(Qt::Key_P, Qt::ControlModifier);
    press(Qt::Key_Q, {}, QStringLiteral("q"));
    EXPECT_FALSE(e.store().canUndo());
    EXPECT_EQ(e.editor.parts().tools().tool(), EditorTool::select());
    EXPECT_TRUE(e.app.desktop->copied.empty());
}

TEST(MainMenu, theInPlaceTextFieldKeepsItsLettersAndEditKeys) {
    EditorApp e;
    CanvasView& canvas = e.editor.parts().canvas();
    ASSERT_TRUE(focus(canvas));
    // Chooses the text tool by its key, with the canvas focused. The same kind of bare letter
    // typed after the click has to end up in the text instead.
    press(Qt::Key_T, {}, QStringLiteral("t"));
    ASSERT_EQ(e.editor.parts().tools().tool(), EditorTool::draw(AnnotationKind::text));
    const QPointF at = canvas.viewPoint(ImagePoint(3, 3));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, canvas.mapTo(canvas.window(), at), canvas.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &click);
    }
    TextEditingOverlay* field = canvas.textEditor();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == field; }));
    // Remembered as it is now, so the later comparison asks only whether typing changed the tool,
    // whichever one is active during an edit.
    const EditorTool typing = e.editor.parts().tools().tool();

    // On the canvas these two letters choose the rectangle and the magnifier. The field holding
    // "rm" and the unchanged tool show that they went to the text and nowhere else.
    press(Qt::Key_R, {}, QStringLiteral("r"));
    press(Qt::Key_M, {}, QStringLiteral("m"));
    EXPECT_EQ(field->text().toStdString(), "rm");
    EXPECT_EQ(e.editor.parts().tools().tool(), typing);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "rm");
    // The field copies its text to the clipboard, while Copy Image would have left an entry here;
    // an empty list shows that the shared Ctrl+C ran only the first.
    EXPECT_TRUE(e.app.desktop->copied.empty());
}

TEST(MainMenu, quitAsksOnceForAllEditorsWithUnsavedChanges) {
    EditorApp e;
    EditorWindowController& second = e.app.env->windows().openEditor(test::result(Qt::blue));
    e.app.env->windows().openEditor(test::result(Qt::green)); // unchanged: nothing to ask about
    e.addRectangle();
    second.parts().store().add(RectangleBody(ImageRect(2, 2, 3, 3), 0), second.parts().tools().style());
    // Alerts are counted from here on, so any raised while the editors were being opened do not
    // matter.
    const std::size_t before = e.app.desktop->alerts.size();

    // Cancel: everything stays.
    e.app.desktop->answers = {2};
    e.menu.action("Kestrapix", "Quit Kestrapix")->trigger();
    ASSERT_EQ(e.app.desktop->alerts.size(), before + 1);
    EXPECT_EQ(e.app.desktop->alerts.back().message.toStdString(),
              "Save the changes to 2 screenshots before quitting?");
    EXPECT_EQ(e.app.desktop->alerts.back().buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(e.app.env->windows().openEditorCount(), 3u);

    // Save: both are written, and nothing is left unsaved.
    e.app.desktop->answers = {0};
    e.menu.action("Kestrapix", "Quit Kestrapix")->trigger();
    // The trigger returns before the files are written, so both editors are watched until neither
    // has unsaved changes. Two files are then expected for three editors, since the unchanged one
    // has nothing to save.
    EXPECT_TRUE(
        e.app.spinUntil([&] { return !e.editor.hasUnsavedChanges() && !second.hasUnsavedChanges(); }, 10000));
    EXPECT_EQ(QDir(e.app.folder()).entryList(QDir::Files).size(), 2);
    // Asked once each time, never once per editor.
    EXPECT_EQ(std::ranges::count_if(e.app.desktop->alerts,
                                    [](const Alert& a) { return a.message.startsWith(u"Save the changes"); }),
              2);
}

TEST(MainMenu, quittingWithoutSavingClosesEveryEditorAskingNothingMore) {
    EditorApp e;
    EditorWindowController& second = e.app.env->windows().openEditor(test::result(Qt::blue));
    e.addRectangle();
    second.parts().store().add(RectangleBody(ImageRect(2, 2, 3, 3), 0), second.parts().tools().style());
    const std::size_t before = e.app.desktop->alerts.size();
    // Position 1 is Don't Save. A single answer is supplied because a single question is expected,
    // although both editors have changes.
    e.app.desktop->answers = {1};
    e.menu.action("Kestrapix", "Quit Kestrapix")->trigger();
    EXPECT_TRUE(e.app.spinUntil([&] { return e.app.env->windows().openEditorCount() == 0; }, 5000));
    EXPECT_EQ(e.app.desktop->alerts.size(), before + 1);
    // Both editors are gone by now, and the empty folder shows that closing them did not save
    // their changes on the way out.
    EXPECT_TRUE(QDir(e.app.folder()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace kp
