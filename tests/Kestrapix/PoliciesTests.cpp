/*
 * Checks when the running application closes windows on Control+Q, when it shows a taskbar entry,
 * what it says when started from a temporary folder, and how a second launch finds the first. The
 * policy tests build an AppFixture, act on real Qt widgets or on settings, then read the result
 * from the environment's window object or from the fixture's desktop, which records activations,
 * taskbar entries and alerts. Effects that arrive through the event loop are awaited with
 * spinUntil, the others are checked at once. The single-instance tests work on a socket path in
 * their own temporary directory and use a fixture only to spin the event loop.
 */
#include "AppTesting.h"

#include "KPEditorUI/EditorWindowController.h"

#include "Kestrapix/SingleInstance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QWidget>

namespace kp {
namespace {

using test::AppFixture;

// Counts the key presses that get as far as the widget itself, so a press taken earlier, by an
// application-wide filter for instance, leaves the count at zero.
class CountingWindow final : public QWidget {
public:
    int keys = 0;
    bool refuseClose = false;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void closeEvent(QCloseEvent* event) override {
        // Qt hides a window on close() unless its close event is ignored, so ignoring it keeps the
        // window visible.
        if (refuseClose) event->ignore();
    }
};

// sendEvent delivers synchronously and passes through the application's event filters first, so
// callers can check the outcome on the next line. It does not take ownership, which is why the
// event can live on the stack.
void press(QWidget& target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&target, &event);
}

TEST(QuitPolicy, controlQClosesTheWindowAndNeverQuits) {
    AppFixture app;
    CountingWindow window;
    window.show();
    press(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.keys, 0);

    // A window that refuses to close stays; the key is still taken.
    CountingWindow stubborn;
    stubborn.refuseClose = true;
    stubborn.show();
    press(stubborn, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(stubborn.isVisible());
    EXPECT_EQ(stubborn.keys, 0);
}

TEST(QuitPolicy, otherModifiersPassUnchanged) {
    AppFixture app;
    CountingWindow window;
    window.show();
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                                            Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier),
                                            Qt::KeyboardModifiers(Qt::NoModifier)})
        press(window, Qt::Key_Q, modifiers);
    // Control+W is the fourth press after the three Q combinations, so a count of 4 means that
    // each one reached the window.
    press(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.keys, 4);
}

TEST(QuitPolicy, removedAtTermination) {
    AppFixture app;
    EXPECT_TRUE(app.env->windows().hasQuitShortcutPolicy());
    // Taking the status item away also ends the shortcut policy, so the Control+Q below reaches
    // the window as an ordinary key and is counted once.
    app.env->removeStatusItem();
    EXPECT_FALSE(app.env->windows().hasQuitShortcutPolicy());
    EXPECT_EQ(app.env->statusItem(), nullptr);
    CountingWindow window;
    window.show();
    press(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(window.keys, 1);
    app.env->confirmations().announce("Captured", "copied"); // no item: nothing to flash, nothing breaks
}

TEST(TaskbarPolicy, followsTheModeAndTheOpenWindows) {
    AppFixture app;
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::accessory);
    // Activations are compared with this starting count, so those made while the fixture started
    // do not matter.
    const int before = app.desktop->activations;

    QWidget window;
    window.show();
    // Called directly so that the policy can be checked at once, without spinning the event loop.
    app.env->windows().updateTaskbarPresence();
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(app.desktop->activations, before + 1);

    app.settings().setValue(Settings::taskbarEntryMode, TaskbarEntryMode::never);
    app.env->windows().updateTaskbarPresence();
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::accessory);

    // With the window hidden first, a regular policy can come only from the mode; the switch to
    // automatic below then finds nothing open and falls back to accessory.
    window.hide();
    app.settings().setValue(Settings::taskbarEntryMode, TaskbarEntryMode::always);
    app.env->windows().updateTaskbarPresence();
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::regular);

    app.settings().setValue(Settings::taskbarEntryMode, TaskbarEntryMode::automatic);
    app.env->windows().updateTaskbarPresence();
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::accessory);
}

TEST(TaskbarPolicy, windowsTakeTheirEntryAsTheyShowAndWhenTheModeChanges) {
    AppFixture app(std::chrono::milliseconds(2500), QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                   [](SettingsStore& s) { s.setValue(Settings::taskbarEntryMode, TaskbarEntryMode::never); });
    // Tells a window with no recorded entry (nullopt) from one recorded as having none (false). It
    // uses find because operator[] would insert the missing key as false and blur the two.
    const auto entry = [&](const QWidget* window) -> std::optional<bool> {
        const auto it = app.desktop->taskbarEntries.find(window);
        if (it == app.desktop->taskbarEntries.end()) return std::nullopt;
        return it->second;
    };
    EditorWindowController& editor = app.env->windows().openEditor(test::result());
    const QWidget* window = editor.window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(entry(window), false);

    // A change of the mode reaches the window on screen without any window opening or closing.
    app.settings().setValue(Settings::taskbarEntryMode, TaskbarEntryMode::always);
    // The setting reaches open windows through the event loop, so the entry is polled for.
    EXPECT_TRUE(app.spinUntil([&] { return entry(window) == true; }));
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::regular);
    app.settings().setValue(Settings::taskbarEntryMode, TaskbarEntryMode::never);
    EXPECT_TRUE(app.spinUntil([&] { return entry(window) == false; }));

    // Later windows get theirs as they show; a popup is no window of the taskbar.
    QWidget later;
    later.show();
    EXPECT_EQ(entry(&later), false);
    QWidget popup(nullptr, Qt::Popup);
    popup.show();
    EXPECT_EQ(entry(&popup), std::nullopt);

    // Automatic: an open editor counts, so its window keeps an entry while it is open.
    app.settings().setValue(Settings::taskbarEntryMode, TaskbarEntryMode::automatic);
    EXPECT_TRUE(app.spinUntil([&] { return entry(window) == true; }));
    // The plain widget gets its entry back too, not just the editor's window.
    EXPECT_EQ(entry(&later), true);
}

TEST(TaskbarPolicy, automaticGivesAnEditorItsEntryFromTheStartAndTakesItAwayAfterTheLast) {
    AppFixture app;
    EditorWindowController& editor = app.env->windows().openEditor(test::result());
    QWidget* window = editor.window();
    // If the window had no record, operator[] would yield false, so this still fails as it should.
    EXPECT_EQ(app.desktop->taskbarEntries[window], true);
    EXPECT_EQ(app.env->windows().activationPolicy(), ActivationPolicy::regular);
    window->close();
    EXPECT_TRUE(
        app.spinUntil([&] { return app.env->windows().activationPolicy() == ActivationPolicy::accessory; }));
}

TEST(TranslocationPrompt, shownAtStartFromATemporaryFolderOnly) {
    AppFixture moved;
    EXPECT_TRUE(moved.desktop->alerts.empty());
    AppFixture temporary(std::chrono::milliseconds(2500), QStringLiteral("/tmp/unpacked/kestrapix"));
    // Stops the test here on a wrong count, since the lines below index the first alert.
    ASSERT_EQ(temporary.desktop->alerts.size(), 1u);
    EXPECT_EQ(temporary.desktop->alerts[0].message.toStdString(), "Move Kestrapix to a permanent folder");
    EXPECT_EQ(temporary.desktop->alerts[0].buttons, QStringList{"OK"});
    EXPECT_NE(temporary.env->statusItem(), nullptr); // after the status item, and start-up went on
    EXPECT_TRUE(temporary.env->windows().hasQuitShortcutPolicy());
}

TEST(TranslocationPrompt, waitsForNobodyAndSaysOnlyWhatIsTrue) {
    AppFixture temporary(std::chrono::milliseconds(2500), QStringLiteral("/tmp/unpacked/kestrapix"));
    ASSERT_EQ(temporary.desktop->alerts.size(), 1u);
    EXPECT_EQ(temporary.desktop->modalAlerts, 0);
    const QString said = temporary.desktop->alerts[0].informativeText;
    EXPECT_FALSE(said.contains(QStringLiteral("may not persist"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("settings are kept"))) << said.toStdString();
}

TEST(SingleInstance, aSecondLaunchReachesTheFirst) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrapix.socket");
    SingleInstance first(path);
    int reopened = 0;
    // Set before claim, so the handler is in place by the time another launch can reach this
    // instance.
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.claim());
    SingleInstance second(path);
    EXPECT_FALSE(second.claim());
    // Used only for its spinUntil: the second launch's message is handled when the event loop
    // runs.
    AppFixture spinner;
    EXPECT_TRUE(spinner.spinUntil([&] { return reopened == 1; }));
    // Masks out all but the read and write bits for other users, and expects neither to be set;
    // group bits are not checked.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

TEST(SingleInstance, aStaleSocketFileIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrapix.socket");
    // An ordinary empty file with no listener behind it takes the place of a leftover socket.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(path);
    EXPECT_TRUE(instance.claim());
    SingleInstance later(path);
    // The refusal shows that the first claim really holds the path, beyond having returned true;
    // the first instance must still be alive here.
    EXPECT_FALSE(later.claim());
}

} // namespace
} // namespace kp
