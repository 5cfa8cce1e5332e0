// The screen-cast stream in the GNOME session of scripts/gharness: the input session of a scrolling
// capture shares the monitor too, behind one dialog of the desktop's, and its frames are what the
// screen shows. The session is opened by a program of ours run as the session's user (ScreenCastCheck):
// the portal serves no caller of another user.
#include "MutterInput.h"
#include "WaylandSession.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace kp::test {
namespace {

using namespace std::chrono_literals;

// The portal's answer to "may it take screenshots?", given in advance: the frames are compared with one.
bool allowScreenshots() {
    const char* store = "org.freedesktop.impl.portal.PermissionStore";
    QDBusMessage message = QDBusMessage::createMethodCall(
        store, "/org/freedesktop/impl/portal/PermissionStore", store, "SetPermission");
    message.setArguments({"screenshot", true, "screenshot", QString(), QStringList{"yes"}});
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000).type() ==
           QDBusMessage::ReplyMessage;
}

struct PatternShown {
    Child window;
    PatternShown() {
        startAsUser(window.process, KP_PATTERN_WINDOW, {"0", "0", "1920", "1080", "3", "pattern"});
        pumpUntil([&] { return window.process.canReadLine() || window.process.waitForReadyRead(10); }, 10000);
        pump(1000);
    }
};

// One run of the check program: its lines once it ended, answering the desktop's dialog with `answer`
// while it is open.
QStringList checkRun(const QString& grantFile, const std::vector<std::vector<unsigned>>& answer) {
    Child check;
    startAsUser(check.process, KP_SCREEN_CAST_CHECK, {grantFile});
    QStringList lines;
    const auto readLines = [&] {
        while (check.process.canReadLine())
            lines << QString::fromUtf8(check.process.readLine()).trimmed();
    };
    pumpUntil(
        [&] {
            readLines();
            return !lines.isEmpty();
        },
        10000);
    if (!answer.empty()) {
        // The dialog takes a moment to appear and take the keyboard.
        pump(4000);
        // The dialog has the keyboard already: no other key goes first.
        MutterInput keyboard(MutterInput::FirstKey::none);
        for (const auto& keys : answer) {
            keyboard.press(keys);
            pump(400);
        }
    }
    pumpUntil(
        [&] {
            readLines();
            return check.process.state() == QProcess::NotRunning;
        },
        60000);
    readLines();
    lines << QString::fromUtf8(check.process.readAllStandardError()).split(u'\n').filter("kp.");
    return lines;
}

// Whether the run's frames came from the stream, with no buffer refused and no failure. A loaded machine
// may keep the changing window from drawing for a moment, and a frame of a screen that held still is
// then rightly read through the portal: a few of the twenty may come that way.
bool mostlyStreamed(const QStringList& lines) {
    const QRegularExpression counts(QStringLiteral("^streamed (\\d+) delivered 1 refused 0 failed 0$"));
    for (const QString& line : lines)
        if (const auto found = counts.match(line); found.hasMatch()) return found.captured(1).toInt() >= 16;
    return false;
}

// The desktop's one dialog shares the monitor and the input together, and the frames of a changing screen
// are read from the stream.
TEST(GnomeScreenCast, oneDialogSharesScreenAndInputAndTheFramesComeFromTheStream) {
    ASSERT_TRUE(allowScreenshots());
    {
        MutterInput keyboard(MutterInput::FirstKey::none);
        keyboard.press({keyEscape}); // out of the overview the shell starts in
    }
    PatternShown shown;
    QDir share(qEnvironmentVariable("KP_WAYLAND_SHARE"));
    ASSERT_TRUE(share.mkpath("cast"));
    QFile::setPermissions(share.filePath("cast"), QFileDevice::Permissions(0x7777));
    const QString grant = share.filePath("cast/input-grant");

    // The monitor is chosen already; two Tabs reach the switch that allows input, three more Share.
    const std::vector<std::vector<unsigned>> answer{{keyTab}, {keyTab}, {keySpace}, {keyTab},
                                                    {keyTab}, {keyTab}, {keyReturn}};
    const QStringList first = checkRun(grant, answer);
    EXPECT_TRUE(first.contains("remembered 0")) << first.join(" | ").toStdString();
    ASSERT_TRUE(first.contains("started 1 stream 1")) << first.join(" | ").toStdString();
    // The frames of the changing screen came from the stream, none was refused; the screen at rest was
    // read through the portal once, which shows its last change even where the stream never sent it.
    EXPECT_TRUE(mostlyStreamed(first)) << first.join(" | ").toStdString();
    EXPECT_TRUE(first.contains("source still")) << first.join(" | ").toStdString();
    EXPECT_TRUE(first.contains("differing 0")) << first.join(" | ").toStdString();

    // GNOME 43's RemoteDesktop portal is of the first version, which hands out no grant: it asks again,
    // and the answer is given again. A grant where one is handed out is covered by the sway tests.
    const QStringList second = checkRun(grant, answer);
    ASSERT_TRUE(second.contains("started 1 stream 1")) << second.join(" | ").toStdString();
    EXPECT_TRUE(mostlyStreamed(second)) << second.join(" | ").toStdString();
    for (const QString& line : first + second)
        std::printf("%s\n", qPrintable(line));
}

} // namespace
} // namespace kp::test
