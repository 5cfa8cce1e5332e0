/*
 * Drives the tray menu of an application built by a fixture, through its menu items or the tray
 * menu object, and checks what reaches the fixture's recording desktop, capture and permission
 * objects. Tests that use the fixture build their own application, so counts such as openedFolders
 * start from nothing. A capture is followed by settle() before its results are read, and changes
 * that arrive through the event loop are awaited with spinUntil(). One test does without the
 * fixture and runs the system desktop against a script placed first on PATH.
 */
#include "AppTesting.h"
#include "Kestrapix/AppDesktop.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

namespace kp {
namespace {

using test::AppFixture;

std::string text(const QString& s) {
    return s.toStdString();
}

QAction* item(AppFixture& app, const QString& title) {
    return test::menuItem(app, title);
}

TEST(StatusMenu, itemsInOrderWithTheHotKeysAsShortcuts) {
    AppFixture app;
    // Without an X server no layout names the keys: the shortcuts are then those the bindings give.
    auto shortcut = [](HotKeyID id) {
        const auto binding = HotKeyIDs::defaultBinding(id);
        // A hot key with no default binding gives an empty string, which is also what an action
        // without a shortcut yields below.
        return binding ? binding->menuKeyEquivalent(std::nullopt).toString().toStdString() : std::string();
    };
    // The strings stay in named locals because the rows keep only their c_str() pointers, which
    // must remain valid until the loop has compared them.
    const std::string area = shortcut(HotKeyID::captureArea), full = shortcut(HotKeyID::captureFullscreen),
                      window = shortcut(HotKeyID::captureWindow),
                      scrolling = shortcut(HotKeyID::captureScrolling),
                      repeat = shortcut(HotKeyID::captureRepeat),
                      delayed = shortcut(HotKeyID::captureDelayed),
                      recognize = shortcut(HotKeyID::recogniseText);
    struct Row {
        const char* title;
        const char* shortcut;
        bool enabled;
    };
    // The order of the rows is the order required of the menu; an empty title stands for a
    // separator, whose other two columns are not compared.
    const std::vector<Row> expected{
        {"Capture Area…", area.c_str(), true},
        {"Capture Fullscreen", full.c_str(), true},
        {"Capture Active Window", window.c_str(), true},
        {"Capture Scrolling Page…", scrolling.c_str(), true},
        {"Repeat Last Area", repeat.c_str(), true},
        {"Delayed Capture", delayed.c_str(), true},
        {"Recognise Text…", recognize.c_str(), true},
        {"", "", true},
        {"Open Screenshots Folder", "", true},
        {"Settings…", "Ctrl+,", true},
        {"Check Permissions…", "", true},
        {"", "", true},
        {"Kestrapix 0.0.0 (0)", "", false},
        {"Quit Kestrapix", "", true},
    };
    const QList<QAction*> actions = app.env->statusItem()->menu()->actions();
    // A wrong count stops the test here, since the loop indexes the actions by row.
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->isSeparator(), !*expected[i].title);
        if (actions[i]->isSeparator()) continue;
        EXPECT_EQ(text(actions[i]->text()), expected[i].title);
        EXPECT_EQ(text(actions[i]->shortcut().toString()), expected[i].shortcut);
        EXPECT_EQ(actions[i]->isEnabled(), expected[i].enabled);
    }
    EXPECT_EQ(text(app.env->statusItem()->toolTip()), "Kestrapix");
}

TEST(StatusMenu, itemsRunTheirCommands) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    item(app, "Capture Fullscreen")->trigger();
    app.settle();
    item(app, "Capture Active Window")->trigger();
    app.settle();
    // Requests are kept in the order of the triggers, so index 1 is the active window capture; the
    // assertion guards that access.
    ASSERT_EQ(app.captures->requests.size(), 2u);
    EXPECT_EQ(app.captures->requests[1].mode, CaptureMode(ActiveWindowCapture{}));
    item(app, "Capture Area…")->trigger();
    app.settle();
    EXPECT_EQ(app.area->calls, 1);
}

TEST(StatusMenu, openFolderRevealsTheSavedFileElseOpensTheFolder) {
    AppFixture app;
    // Nothing has been captured yet, so there is no saved file to reveal and the folder itself
    // opens.
    app.env->trayMenu().openFolder();
    ASSERT_EQ(app.desktop->openedFolders.size(), 1u);
    EXPECT_EQ(app.desktop->openedFolders[0], app.folder());

    app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);
    app.env->captures().captureFullscreen();
    app.settle();
    // The optional is dereferenced below, so the test stops if the saving capture left no path.
    ASSERT_TRUE(app.env->confirmations().lastReceiptURL());
    app.env->trayMenu().openFolder();
    ASSERT_EQ(app.desktop->revealedFiles.size(), 1u);
    EXPECT_EQ(app.desktop->revealedFiles[0], *app.env->confirmations().lastReceiptURL());

    // Gone from disk: the folder again.
    QFile::remove(*app.env->confirmations().lastReceiptURL());
    app.env->trayMenu().openFolder();
    // The count goes from 1 to 2: a remembered path is not enough, the file must still exist to be
    // revealed.
    EXPECT_EQ(app.desktop->openedFolders.size(), 2u);

    // A copy-only capture forgets the file.
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    app.env->captures().captureFullscreen();
    app.settle();
    EXPECT_FALSE(app.env->confirmations().lastReceiptURL());
}

TEST(StatusMenu, aFolderNoProgramOpensIsReportedWithItsPath) {
    AppFixture app;
    app.desktop->fileManagerWorks = false;
    app.env->trayMenu().openFolder();
    ASSERT_EQ(app.desktop->alerts.size(), 1u);
    // The failure is reported by an alert that does not block, so openFolder() returns without
    // waiting for an answer.
    EXPECT_EQ(app.desktop->modalAlerts, 0);
    EXPECT_EQ(app.desktop->alerts[0].message.toStdString(), "The screenshots folder could not be opened");
    EXPECT_TRUE(app.desktop->alerts[0].informativeText.contains(app.folder()))
        << app.desktop->alerts[0].informativeText.toStdString();

    app.desktop->fileManagerWorks = true;
    app.env->trayMenu().openFolder();
    // The count stays at 1 from the failed attempt: a folder that opens adds no alert.
    EXPECT_EQ(app.desktop->alerts.size(), 1u);
}

// The desktop's own opener: xdg-open starts whether or not a file manager can show the folder, and says
// which only by its exit status. A stand-in on the path answers as xdg-open does.
TEST(StatusMenu, theSystemDesktopHearsWhetherAFileManagerOpenedTheFolder) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray path = qgetenv("PATH");
    // The temporary directory goes in front, so its xdg-open is found before an installed one
    // while the rest of the path stays usable.
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    struct Case {
        const char* what;
        const char* script;
        bool opened;
    } const cases[] = {
        {"no file manager", "#!/bin/sh\nexit 3\n", false},
        {"the file manager failed", "#!/bin/sh\nexit 4\n", false},
        {"opened", "#!/bin/sh\nexit 0\n", true},
    };
    const std::unique_ptr<AppDesktop> desktop = makeSystemDesktop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile opener(bin.filePath("xdg-open"));
        // The same file is rewritten for each case, so Truncate drops the previous script.
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write(c.script);
        // Closing writes out the buffered script before it is run; Linux also refuses to execute a
        // file that is still open for writing.
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Only exit status 0 counts as opened: 3 and 4 both give false although the program itself
        // started.
        EXPECT_EQ(desktop->openFolder(bin.path()), c.opened);
    }
    qputenv("PATH", path);
}

TEST(StatusMenu, openFolderMakesTheDefaultFolderWhenMissing) {
    AppFixture app;
    // Without a stored folder the default applies, which is derived from HOME.
    app.settings().reset(Settings::screenshotFolder);
    const QByteArray home = qgetenv("HOME");
    // HOME points into the fixture's temporary directory just for this call, so the folder is not
    // made in the real home. It is put back before the checks, so a failed assertion cannot leave
    // it changed.
    qputenv("HOME", app.dir.filePath("home").toUtf8());
    app.env->trayMenu().openFolder();
    qputenv("HOME", home);
    const QString expected = app.dir.filePath("home/Pictures/Screenshots");
    EXPECT_TRUE(QFileInfo(expected).isDir());
    ASSERT_EQ(app.desktop->openedFolders.size(), 1u);
    EXPECT_EQ(app.desktop->openedFolders[0].toStdString(), expected.toStdString());
}

TEST(StatusMenu, permissionsOverviewNamesBothStatesAndTheFolder) {
    AppFixture app;
    app.probe->reset();
    app.probe->probe = false;
    // With the display refused, screen recording reads as denied, while the untrusted synthetic
    // input reads as not yet requested; the expected text holds one of each.
    app.probe->display = false; // denied
    app.probe->trusted = false;
    item(app, "Check Permissions…")->trigger();
    // The overview appears some turns of the event loop after the trigger, so the test waits for
    // it before reading the last alert.
    ASSERT_TRUE(app.spinUntil([&] { return !app.desktop->alerts.empty(); }));
    const Alert& shown = app.desktop->alerts.back();
    EXPECT_EQ(text(shown.message), "Permissions");
    const QString expected =
        QStringLiteral("Screen Recording: denied\n") +
        app.env->permissions().advice(PermissionKind::screenRecording) +
        QStringLiteral("\n\nSynthetic input: not yet requested\n\nScreenshots folder:\n") + app.folder();
    EXPECT_EQ(text(shown.informativeText), text(expected));
    // A relaunch cannot help a refusal.
    EXPECT_EQ(shown.buttons, (QStringList{"Open Permissions Help", "Done"}));
    // Showing the overview must do nothing more by itself: no help page opens and no relaunch
    // starts until a button is chosen.
    EXPECT_TRUE(app.openedURLs.empty());
    EXPECT_EQ(app.relaunches, 0);
}

TEST(StatusMenu, hidingTheIconTakesEffectAtOnceAndTheHiddenIconStillTakesTheFlash) {
    AppFixture app;
    EXPECT_TRUE(app.env->statusItem()->isVisible());
    app.settings().setValue(Settings::hideTrayIcon, true);
    EXPECT_TRUE(app.spinUntil([&] { return !app.env->statusItem()->isVisible(); }));
    app.env->confirmations().announce("Captured", "copied");
    // The flash puts a space before the message in the title, and it is set even though the icon
    // is hidden at this point.
    EXPECT_EQ(text(app.env->statusItem()->title()), " Captured");
    app.settings().setValue(Settings::hideTrayIcon, false);
    EXPECT_TRUE(app.spinUntil([&] { return app.env->statusItem()->isVisible(); }));

    // The setting is stored while this second application is being built, so its icon is checked
    // without spinning the event loop first.
    AppFixture hidden(std::chrono::milliseconds(2500), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                      [](SettingsStore& s) { s.setValue(Settings::hideTrayIcon, true); });
    EXPECT_FALSE(hidden.env->statusItem()->isVisible());
}

} // namespace
} // namespace kp
