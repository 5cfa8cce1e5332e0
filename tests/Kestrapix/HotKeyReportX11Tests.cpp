// Hot keys another X client holds already: the application says so once, names the actions, and no menu
// shows their combinations; the menus follow every later change of the keys.
#include "AppTesting.h"

#include "../X11TestClients.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "KPX11/X11HotKeyShim.h"
#include "KPX11/X11KeyCodes.h"
#include "KPX11/XkbKeyboardLayout.h"
#include "Kestrapix/MainMenuBar.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <optional>

#include <xcb/xcb.h>

namespace kp {
namespace {

// Another client on the same display, holding `binding` until it goes.
bool holdElsewhere(test::OtherX11Client& other, const HotKeyBinding& binding) {
    return other.grab(*X11KeyCodes::x11KeyCode(binding.keyCode), X11KeyCodes::x11Modifiers(binding));
}

TEST(HotKeyReport, aCombinationHeldByAnotherClientIsNamedOnceAndLeftOutOfTheMenus) {
    const HotKeyBinding fullscreen = *HotKeyIDs::defaultBinding(HotKeyID::captureFullscreen);
    test::OtherX11Client other;
    ASSERT_TRUE(holdElsewhere(other, fullscreen));

    test::AppFixture app(std::chrono::milliseconds(60'000), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                         {}, [](AppServices& services) {
                             services.makeHotKeyShim = [] { return std::make_unique<X11HotKeyShim>(); };
                         });
    HotKeyCenter& center = app.env->hotKeys();
    EXPECT_FALSE(center.isRegistered(HotKeyID::captureFullscreen));
    EXPECT_TRUE(center.isRegistered(HotKeyID::captureArea));

    // One notice, naming the action and its keys.
    StatusItem& item = *app.env->statusItem();
    EXPECT_EQ(item.title().toStdString(), " A hot key is not available");
    EXPECT_EQ(item.toolTip().toStdString(),
              "Another program holds the keys of " +
                  HotKeyIDs::label(HotKeyID::captureFullscreen).toStdString() + " (" +
                  fullscreen.displayString(XkbKeyboardLayout::current()).toStdString() +
                  "). Choose other keys under Settings, Shortcuts.");

    // The tray menu and the main menu show only what is really grabbed.
    EXPECT_TRUE(test::menuItem(app, "Capture Fullscreen")->shortcut().isEmpty());
    EXPECT_FALSE(test::menuItem(app, "Capture Area…")->shortcut().isEmpty());
    app.env->windows().showSettings();
    MainMenuBar* menu = app.env->windows().settingsWindow()->window()->findChild<MainMenuBar*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->action("Capture", "Capture Fullscreen")->shortcut().isEmpty());
    EXPECT_EQ(
        menu->action("Capture", "Capture Area…")->shortcut(),
        HotKeyIDs::defaultBinding(HotKeyID::captureArea)->menuKeyEquivalent(XkbKeyboardLayout::current()));
}

// Three commands on one combination in a hand-edited file: the first keeps it and is grabbed, the notice
// names the others.
TEST(HotKeyReport, aCombinationGivenToSeveralCommandsStaysWithTheFirstAndTheOthersAreNamed) {
    const HotKeyBinding area = *HotKeyIDs::defaultBinding(HotKeyID::captureArea);
    test::AppFixture app(
        std::chrono::milliseconds(60'000), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
        [&](SettingsStore& settings) {
            const std::string binding = area.toJSON().dump();
            settings.setValue(HotKeyCenter::storageKey(),
                              QString::fromStdString(R"({"recogniseText":)" + binding +
                                                     R"(,"captureWindow":)" + binding + R"(,"captureArea":)" +
                                                     binding + "}"));
            settings.setValue(HotKeyCenter::revisionKey(), HotKeyCenter::currentDefaultsRevision);
        },
        [](AppServices& services) {
            services.makeHotKeyShim = [] { return std::make_unique<X11HotKeyShim>(); };
        });
    HotKeyCenter& center = app.env->hotKeys();
    EXPECT_TRUE(center.isRegistered(HotKeyID::captureArea));
    EXPECT_FALSE(center.isRegistered(HotKeyID::captureWindow));
    EXPECT_FALSE(center.isRegistered(HotKeyID::recogniseText));
    StatusItem& item = *app.env->statusItem();
    EXPECT_EQ(item.title().toStdString(), " Some hot keys are not available");
    EXPECT_EQ(item.toolTip().toStdString(),
              area.displayString(XkbKeyboardLayout::current()).toStdString() + " was set for " +
                  HotKeyIDs::label(HotKeyID::captureArea).toStdString() + " and also for " +
                  HotKeyIDs::label(HotKeyID::captureWindow).toStdString() + ", " +
                  HotKeyIDs::label(HotKeyID::recogniseText).toStdString() +
                  ", which now have no hot key. Choose other keys under Settings, Shortcuts.");
}

TEST(HotKeyReport, allHotKeysFreeSayNothing) {
    test::AppFixture app(std::chrono::milliseconds(60'000), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                         {}, [](AppServices& services) {
                             services.makeHotKeyShim = [] { return std::make_unique<X11HotKeyShim>(); };
                         });
    EXPECT_TRUE(app.env->hotKeys().isRegistered(HotKeyID::captureFullscreen));
    EXPECT_TRUE(app.env->statusItem()->title().isEmpty());
    EXPECT_EQ(app.env->statusItem()->toolTip().toStdString(), "Kestrapix");
}

TEST(HotKeyReport, theTrayAndEveryWindowMenuShowTheHeldKeysAfterEachChange) {
    const HotKeyBinding windowKey = *HotKeyIDs::defaultBinding(HotKeyID::captureWindow);
    std::optional<test::OtherX11Client> other;
    other.emplace();
    ASSERT_TRUE(holdElsewhere(*other, windowKey));
    test::AppFixture app(std::chrono::milliseconds(60'000), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                         {}, [](AppServices& services) {
                             services.makeHotKeyShim = [] { return std::make_unique<X11HotKeyShim>(); };
                         });
    EditorWindowController& editor = app.env->windows().openEditor(test::result());
    app.env->windows().showSettings();
    const auto bar = [](QWidget* window) { return window->findChild<MainMenuBar*>(); };
    // What the tray menu and the Capture menus of the editor and the settings window show for one item.
    const auto shown = [&](const QString& title) {
        std::vector<std::string> keys{test::menuItem(app, title)->shortcut().toString().toStdString()};
        for (QWidget* window :
             {static_cast<QWidget*>(editor.window()), app.env->windows().settingsWindow()->window()})
            keys.push_back(bar(window)->action("Capture", title)->shortcut().toString().toStdString());
        return keys;
    };
    const auto everywhere = [](const QKeySequence& key) {
        return std::vector<std::string>(3, key.toString().toStdString());
    };
    const QString area = QStringLiteral("Capture Area\u2026");
    const auto settledOn = [&](const QString& title, const QKeySequence& key) {
        return app.spinUntil([&] { return shown(title) == everywhere(key); });
    };
    const QKeySequence areaDefault =
        HotKeyIDs::defaultBinding(HotKeyID::captureArea)->menuKeyEquivalent(XkbKeyboardLayout::current());
    ASSERT_FALSE(areaDefault.isEmpty());
    EXPECT_EQ(shown(area), everywhere(areaDefault));
    EXPECT_EQ(shown("Capture Active Window"), everywhere({}));

    // Recorded: shown, and the window's own key dispatch follows the menu.
    const HotKeyBinding recorded(26, HotKeyBinding::ctrl | HotKeyBinding::shift); // the 7 key
    ASSERT_EQ(app.env->hotKeys().setBinding(recorded, HotKeyID::captureArea),
              HotKeyCenter::RegistrationResult::registered());
    const QKeySequence recordedKey = recorded.menuKeyEquivalent(XkbKeyboardLayout::current());
    ASSERT_FALSE(recordedKey.isEmpty());
    EXPECT_TRUE(settledOn(area, recordedKey)) << shown(area)[0];
    // The menu bars put in place of the old ones are on screen, one per window.
    for (QWidget* window :
         {static_cast<QWidget*>(editor.window()), app.env->windows().settingsWindow()->window()}) {
        EXPECT_TRUE(app.spinUntil([&] { return bar(window)->menuBar()->isVisible(); }));
        EXPECT_EQ(window->findChildren<MainMenuBar*>().size(), 1u);
    }
    const MainMenuItem* byKey = bar(editor.window())->itemForKey(recordedKey[0]);
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->title, area);
    EXPECT_EQ(bar(editor.window())->itemForKey(areaDefault[0]), nullptr);

    // Removed, then restored with the defaults; the key another program holds stays out.
    app.env->hotKeys().setBinding(std::nullopt, HotKeyID::captureArea);
    EXPECT_TRUE(settledOn(area, {}));
    app.env->hotKeys().resetToDefaults();
    EXPECT_TRUE(settledOn(area, areaDefault));
    EXPECT_EQ(shown("Capture Active Window"), everywhere({}));

    // A recorder lets every grab go while it records; the menus keep the keys through it.
    app.env->hotKeys().setSuspended(true);
    app.spinUntil([] { return false; }, 100);
    EXPECT_EQ(shown(area), everywhere(areaDefault));
    app.env->hotKeys().setSuspended(false);

    // The other program lets go; grabbing the same combination again shows it, with no binding changed.
    other.reset();
    app.env->hotKeys().setBinding(windowKey, HotKeyID::captureWindow);
    EXPECT_TRUE(
        settledOn("Capture Active Window", windowKey.menuKeyEquivalent(XkbKeyboardLayout::current())));
}

} // namespace
} // namespace kp
