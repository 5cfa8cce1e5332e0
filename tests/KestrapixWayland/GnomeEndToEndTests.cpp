// The real kestrapix in the GNOME session of scripts/gharness: GNOME Shell headless on one 1920x1080
// monitor, its portal backend and access dialog, and no tray.
#include "MutterInput.h"
#include "PageWindow.h"
#include "WaylandSession.h"

#include "../KPCapture/Pattern.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace kp::test {
namespace {

// The portal keeps the desktop's answer to "may it take screenshots?" here, under the id it knows the
// program by: empty for a program outside a sandbox that the portal cannot name.
struct ScreenshotPermission {
    static constexpr const char* service = "org.freedesktop.impl.portal.PermissionStore";
    static constexpr const char* path = "/org/freedesktop/impl/portal/PermissionStore";
    static QDBusMessage call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    }
    static bool give() {
        return call("SetPermission", {"screenshot", true, "screenshot", QString(), QStringList{"yes"}})
                   .type() == QDBusMessage::ReplyMessage;
    }
    static void forget() { call("Delete", {"screenshot", "screenshot"}); }
    // The stored answers, by application id; none before the first.
    static std::map<QString, QStringList> answers() {
        const QDBusMessage reply = call("Lookup", {"screenshot", "screenshot"});
        std::map<QString, QStringList> found;
        if (reply.type() != QDBusMessage::ReplyMessage) return found;
        const QDBusArgument table = reply.arguments().front().value<QDBusArgument>();
        table.beginMap();
        while (!table.atEnd()) {
            QString app;
            QStringList values;
            table.beginMapEntry();
            table >> app >> values;
            table.endMapEntry();
            found[app] = values;
        }
        table.endMap();
        return found;
    }
};

bool ownerOf(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

// GNOME Shell starts in its overview, where windows are shown small: Escape leaves it.
bool leaveOverview() {
    const auto active = [] {
        QDBusMessage get = QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get.setArguments({"org.gnome.Shell", "OverviewActive"});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        return reply.type() != QDBusMessage::ReplyMessage ||
               reply.arguments().front().value<QDBusVariant>().variant().toBool();
    };
    if (!active()) return true;
    MutterInput keyboard;
    return keyboard.press({keyEscape}) && pumpUntil([&] { return !active(); }, 5000);
}

// Whether a dialog of the portal's is open: the one that shows it serves a request object while it is, at
// request/CALLER/TOKEN. The caller's node may stay on once its last request has gone.
bool portalDialogOpen(const QString& shownBy) {
    const auto children = [&](const QString& path) {
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            shownBy, path, "org.freedesktop.DBus.Introspectable", "Introspect");
        const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(introspect, QDBus::Block, 5000);
        QStringList names;
        if (!reply.isValid()) return names;
        for (const QRegularExpressionMatch& m :
             QRegularExpression(R"re(<node name="([^"]+)")re").globalMatch(reply.value()))
            names << m.captured(1);
        return names;
    };
    const QString requests = "/org/freedesktop/portal/desktop/request";
    for (const QString& caller : children(requests))
        if (!children(requests + "/" + caller).isEmpty()) return true;
    return false;
}

// The shell's access dialog.
bool accessDialogOpen() {
    return portalDialogOpen("org.gnome.Shell.Portal");
}

// The GNOME backend's own dialogs: where a screenshot asked for interactively is chosen, and where a
// remote desktop session is allowed and its screen chosen.
bool backendDialogOpen() {
    return portalDialogOpen("org.freedesktop.impl.portal.desktop.gnome");
}

// A pattern window, placed where the shell places it: the pattern is found in a capture by its content.
struct PatternShown {
    static constexpr int seed = 3;
    Child window;
    PatternShown() {
        startAsUser(window.process, KP_PATTERN_WINDOW,
                    {"0", "0", "1920", "1080", QString::number(seed), "pattern"});
        // It prints its id once its event loop runs; the shell maximises it a moment later.
        pumpUntil([&] { return window.process.canReadLine() || window.process.waitForReadyRead(10); }, 10000);
        pump(1000);
    }
};

// Whether `image`, whose top-left pixel lies at `at` on the monitor, is over `area` of its pixels the
// pattern drawn from `origin`, at `scale` pixels a point (the pattern window draws one pattern pixel a
// point).
::testing::AssertionResult patternOver(const QImage& image, QPoint at, QPoint origin, const QRect& area,
                                       int scale = 1) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb expected = patternColor(at.x() + x / scale - origin.x(),
                                               at.y() + y / scale - origin.y(), PatternShown::seed);
            if ((image.pixel(x, y) & RGB_MASK) != (expected & RGB_MASK))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                                     << image.pixel(x, y) << ", not " << expected;
        }
    return ::testing::AssertionSuccess();
}

// Where the pattern window's pattern begins on a picture of the monitor, found from one probe in the
// middle: the pattern repeats only every 256 points, and the shell puts a window nearer its monitor's
// corner than that.
std::optional<QPoint> patternOrigin(const QImage& monitor, int scale = 1) {
    const QPoint probe(monitor.width() / scale / 2, monitor.height() / scale * 5 / 9);
    const QRect probed(probe * scale, QSize(8, 8) * scale);
    if (!monitor.rect().contains(probed)) return std::nullopt;
    for (int oy = 0; oy < 256; ++oy)
        for (int ox = 0; ox < 256; ++ox)
            if (patternOver(monitor, {}, {ox, oy}, probed, scale)) return QPoint(ox, oy);
    return std::nullopt;
}

// True when the middle of `image`, inside the window's frame and below the shell's bar and its notices, is
// the pattern pixel for pixel.
::testing::AssertionResult showsPattern(const QImage& image) {
    if (image.size() != QSize(1920, 1080)) return ::testing::AssertionFailure() << "not the monitor's size";
    const std::optional<QPoint> origin = patternOrigin(image);
    if (!origin) return ::testing::AssertionFailure() << "no pattern in the middle of the capture";
    return patternOver(image, {}, *origin,
                       QRect(100, 200, 1720, 800).intersected(QRect(*origin, image.size())));
}

// The screen as the portal shows it to a program of the session's user, who has the test's permission.
class ScreenSeen {
public:
    ScreenSeen() { startAsUser(relay_.process, KP_SCREENSHOT_RELAY, {}); }
    // The shell takes one picture at a time for the portal and fails another asked for meanwhile, as the
    // program's own may be: a failed one is asked for again.
    std::optional<QImage> take() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (std::optional<QImage> image = takeOnce()) return image;
            pump(300);
        }
        return std::nullopt;
    }
    // Where the pattern begins once the shell has placed its window: the same in two pictures in a row.
    std::optional<QPoint> settledPattern(int scale = 1) {
        std::optional<QPoint> last, seen;
        pumpUntil(
            [&] {
                const std::optional<QImage> shot = take();
                last = seen;
                seen.reset();
                if (shot) seen = patternOrigin(*shot, scale);
                return seen && seen == last;
            },
            10000);
        return seen == last ? seen : std::nullopt;
    }
    // The overlay dims the frozen picture it shows: `plain` tells a picture of the screen without it. The
    // program's own picture comes first.
    bool dimmed(const std::function<bool(const QImage&)>& plain) {
        pump(1500);
        const std::optional<QImage> shot = take();
        return shot && !plain(*shot);
    }

private:
    std::optional<QImage> takeOnce() {
        relay_.process.write("\n");
        if (!pumpUntil([&] { return relay_.process.canReadLine() || relay_.process.waitForReadyRead(10); },
                       20000))
            return std::nullopt;
        const QList<QByteArray> answer = relay_.process.readLine().trimmed().split(' ');
        if (answer.size() != 2 || answer[0] != "0") return std::nullopt;
        const QString file = QUrl(QString::fromUtf8(answer[1])).toLocalFile();
        QImage image(file);
        QFile::remove(file);
        if (image.isNull()) return std::nullopt;
        return image;
    }
    Child relay_;
};

struct App {
    Home home;
    Child child;
    QByteArray errors;

    explicit App(AfterCapture after, const std::function<void(SettingsStore&)>& alsoSet = {}) {
        home.configure(after);
        if (alsoSet) {
            {
                SettingsStore settings(std::make_shared<DefaultsStore>(home.settingsFile));
                alsoSet(settings);
            }
            home.openUp();
        }
        startAsUser(child.process, KESTRAPIX_EXECUTABLE, {}, home.environment());
    }
    // What it wrote to standard error so far.
    QString said() {
        errors += child.process.readAllStandardError();
        return QString::fromUtf8(errors);
    }
    // A second start hands the action to this one.
    bool act(const QStringList& arguments) {
        QProcess action;
        action.setProcessChannelMode(QProcess::ForwardedChannels);
        startAsUser(action, KESTRAPIX_EXECUTABLE, arguments, home.environment());
        return pumpUntilFinished(action, 20000) && action.exitCode() == 0;
    }
    std::optional<QImage> nextSave(qsizetype count, int milliseconds = 15000) const {
        if (!pumpUntil([&] { return home.savedFiles().size() > count; }, milliseconds)) return std::nullopt;
        pump(300);
        return QImage(QDir(home.shots).filePath(home.savedFiles().back()));
    }
    // The editor has the keyboard once it shows, which nothing here can see but the save that Ctrl+S
    // leads to: pressed until a file comes.
    std::optional<QImage> saveFromEditor(MutterInput& keyboard) const {
        const qsizetype before = home.savedFiles().size();
        for (int attempt = 0; attempt < 8; ++attempt) {
            pump(1000);
            if (!keyboard.press({keyControl, keyS})) return std::nullopt;
            if (std::optional<QImage> saved = nextSave(before, 1000)) return saved;
        }
        return std::nullopt;
    }
};

// Without a tray (GNOME Shell has no status item watcher) Kestrapix says how to reach it, and its
// command-line actions capture in the running copy; an answer given in advance in the permission store
// lets the portal take the screenshot with no dialog.
TEST(GnomeEndToEnd, withoutATrayItSaysHowToReachItAndCapturesOnItsCommandLine) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_FALSE(ownerOf("org.kde.StatusNotifierWatcher"));
    ASSERT_TRUE(ScreenshotPermission::give());
    PatternShown pattern;
    App app(AfterCapture::saveOnly);
    EXPECT_TRUE(
        pumpUntil([&] { return app.said().contains("There is no tray to show its icon in."); }, 20000))
        << app.said().toStdString();
    for (int shot = 0; shot < 2; ++shot) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
        const std::optional<QImage> saved = app.nextSave(shot, 10000);
        ASSERT_TRUE(saved) << "nothing was saved: " << app.said().toStdString();
        EXPECT_TRUE(showsPattern(*saved));
    }
}

// The first screenshot asks the desktop: the capture waits while its dialog is open, with no answer
// stored, and goes on once the user allows it; the answer is kept for the next capture.
TEST(GnomeEndToEnd, theFirstCaptureWaitsForTheDesktopsDialogAndGoesOnOnceAllowed) {
    ASSERT_TRUE(leaveOverview());
    ScreenshotPermission::forget();
    PatternShown pattern;
    App app(AfterCapture::saveOnly);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
    ASSERT_TRUE(pumpUntil(accessDialogOpen, 10000)) << "the desktop asked nothing";
    // It opens with an animation, and takes the keyboard at its end.
    pump(1000);
    EXPECT_TRUE(app.home.savedFiles().isEmpty());
    EXPECT_TRUE(ScreenshotPermission::answers().empty());
    {
        // The dialog's first button, which has the focus, is the refusal.
        MutterInput keyboard;
        ASSERT_TRUE(keyboard.isReady());
        ASSERT_TRUE(keyboard.press({keyTab}));
        pump(300);
        ASSERT_TRUE(keyboard.press({keyReturn}));
    }
    EXPECT_TRUE(pumpUntil([] { return !accessDialogOpen(); }, 5000));
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "nothing was saved once allowed: " << app.said().toStdString();
    EXPECT_TRUE(showsPattern(*saved));
    EXPECT_EQ(ScreenshotPermission::answers(), (std::map<QString, QStringList>{{"", {"yes"}}}));
    ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
    EXPECT_TRUE(app.nextSave(1, 10000)) << "the kept answer did not do";
}

// A capture opened in the editor and saved there with Ctrl+S is what the screen showed.
TEST(GnomeEndToEnd, aCaptureGoesThroughTheEditorToASavedFilePixelForPixel) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    PatternShown pattern;
    App app(AfterCapture::editor);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
    MutterInput keyboard;
    ASSERT_TRUE(keyboard.isReady());
    const std::optional<QImage> saved = app.saveFromEditor(keyboard);
    ASSERT_TRUE(saved) << "Ctrl+S saved nothing: " << app.said().toStdString();
    EXPECT_TRUE(showsPattern(*saved));
}

// How the shell lays its monitors out: in logical pixels, as where fractional scaling is on, or in the
// monitors' own pixels, its default. In the latter it tells its clients a logical size in pixels, which
// their windows at scale 2 do not get.
enum class Layout { logical = 1, physical = 2 };

// The monitor at another scale for as long as this lives, told to the compositor as a temporary
// configuration (the shell asks nobody to keep it).
class MonitorScale {
public:
    explicit MonitorScale(double scale, Layout layout = Layout::logical) { applied_ = apply(scale, layout); }
    ~MonitorScale() {
        if (applied_) apply(1.0, Layout::logical);
    }
    bool isApplied() const { return applied_; }

private:
    static QStringList call(const QString& method) {
        return {"call",          "--session",
                "--dest",        "org.gnome.Mutter.DisplayConfig",
                "--object-path", "/org/gnome/Mutter/DisplayConfig",
                "--method",      "org.gnome.Mutter.DisplayConfig." + method};
    }
    // The state names the configuration's serial, then the monitor's connector and its current mode.
    static bool apply(double scale, Layout layout) {
        const QString state = QString::fromUtf8(output("gdbus", call("GetCurrentState")));
        const auto found =
            QRegularExpression(R"(^\(uint32 (\d+), \[\(\('([^']+)'.*?\[\('([^']+)')").match(state);
        if (!found.hasMatch()) return false;
        const QString monitors = QStringLiteral("[(0, 0, %1, uint32 0, true, [('%2', '%3', @a{sv} {})])]")
                                     .arg(scale, 0, 'f', 1)
                                     .arg(found.captured(2), found.captured(3));
        QProcess applying;
        applying.start("gdbus", call("ApplyMonitorsConfig")
                                    << found.captured(1) << "1" << monitors
                                    << QStringLiteral("{'layout-mode': <uint32 %1>}").arg(int(layout)));
        if (!applying.waitForFinished(10000) || applying.exitCode() != 0) return false;
        // The shell's clients see the new scale a moment later.
        pump(1000);
        return true;
    }
    bool applied_ = false;
};

// Drags each of `drags` (in points) on the overlay of a monitor at `scale`, and expects the area saved
// pixel for pixel and the overlay gone with the save. The pointer moves by points in either layout.
void expectDraggedAreasSaved(int scale, const std::vector<std::pair<QPoint, QPoint>>& drags,
                             Layout layout = Layout::logical) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    PatternShown pattern;
    ScreenSeen screen;
    const std::optional<QPoint> origin = screen.settledPattern(scale);
    ASSERT_TRUE(origin) << "the pattern window did not settle";
    MutterInput input(QSize(1920, 1080) / scale, layout == Layout::physical ? scale : 1);
    ASSERT_TRUE(input.isReady());
    App app(AfterCapture::saveOnly);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    const auto showsPattern = [&](const QImage& shot) { return patternOrigin(shot, scale).has_value(); };
    for (const auto& [from, to] : drags) {
        SCOPED_TRACE(from.x());
        const QRect area(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                         QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
        const qsizetype before = app.home.savedFiles().size();
        ASSERT_TRUE(app.act({"--capture", "area"}));
        ASSERT_TRUE(pumpUntil([&] { return screen.dimmed(showsPattern); }, 10000))
            << "no overlay showed: " << app.said().toStdString();
        ASSERT_TRUE(input.drag(from, to));
        const std::optional<QImage> saved = app.nextSave(before);
        ASSERT_TRUE(saved) << "the drag saved nothing: " << app.said().toStdString();
        ASSERT_EQ(saved->size(), area.size() * scale);
        EXPECT_TRUE(patternOver(*saved, area.topLeft(), *origin, saved->rect(), scale));
        EXPECT_TRUE(pumpUntil([&] { return !screen.dimmed(showsPattern); }, 5000)) << "the overlay stayed";
    }
    // The whole monitor, at its pixels.
    const qsizetype before = app.home.savedFiles().size();
    ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
    const std::optional<QImage> saved = app.nextSave(before);
    ASSERT_TRUE(saved) << "the monitor was not saved: " << app.said().toStdString();
    ASSERT_EQ(saved->size(), QSize(1920, 1080));
    const QRect middle(QPoint(1920, 1080) / scale / 4, QSize(1920, 1080) / scale / 2);
    EXPECT_TRUE(
        patternOver(*saved, {}, *origin, QRect(middle.topLeft() * scale, middle.size() * scale), scale));
}

// An area dragged on the frozen overlay is saved pixel for pixel, whichever way the drag goes.
TEST(GnomeEndToEnd, anAreaDraggedOnTheOverlayIsSavedPixelForPixel) {
    expectDraggedAreasSaved(1, {{{300, 250}, {741, 677}}, {{741, 677}, {300, 250}}});
}

// At scale 2 the monitor has two pixels a point: the area is saved at its pixels. It stays below the
// shell's notices, which are larger now.
TEST(GnomeEndToEnd, anAreaOnAMonitorAtScale2IsSavedAtItsPixels) {
    MonitorScale scaled(2.0);
    ASSERT_TRUE(scaled.isApplied()) << "the compositor kept its scale";
    expectDraggedAreasSaved(2, {{{100, 190}, {433, 511}}});
}

// The same in the shell's default layout, of the monitor's own pixels, where Qt takes the monitor for
// twice as large in points as the windows on it are.
TEST(GnomeEndToEnd, anAreaOnAMonitorAtScale2LaidOutInItsPixelsIsSavedAtItsPixels) {
    MonitorScale scaled(2.0, Layout::physical);
    ASSERT_TRUE(scaled.isApplied()) << "the compositor kept its scale";
    expectDraggedAreasSaved(2, {{{100, 190}, {433, 511}}, {{433, 511}, {100, 190}}}, Layout::physical);
}

// What another program of the session's user pastes, of `type`; empty when nothing of it is on offer.
// Without a data control interface it takes the keyboard focus with a surface of its own, which needs a
// keyboard on the seat.
QByteArray pasted(const QString& type) {
    QProcess pasting;
    startAsUser(pasting, "wl-paste", {"--no-newline", "--type", type});
    pasting.waitForFinished(5000);
    return pasting.readAllStandardOutput();
}

// A capture from the command line, with no window of Kestrapix open and no input event of its own,
// reaches the clipboard, and another program pastes the very pixels, then again later.
TEST(GnomeEndToEnd, aCopiedCaptureCanBePastedByAnotherProgram) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    PatternShown pattern;
    MutterInput input;
    ASSERT_TRUE(input.isReady());
    App app(AfterCapture::copyOnly);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
    // The shell keeps what an earlier test copied: the paste waits for this copy.
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Captured: copied"); }, 15000))
        << app.said().toStdString();
    QImage image;
    ASSERT_TRUE(pumpUntil([&] { return image.loadFromData(pasted("image/png")); }, 15000))
        << "nothing pasteable came: " << app.said().toStdString();
    EXPECT_TRUE(showsPattern(image));
    EXPECT_TRUE(app.home.savedFiles().isEmpty());
    pump(1000);
    EXPECT_EQ(QImage::fromData(pasted("image/png")), image);
}

// With another program's text on the clipboard, that program still serving it, a copied capture either
// takes the clipboard, image and all, or says that it did not: never "copied" over the text left there.
TEST(GnomeEndToEnd, aCopyOverAnotherProgramsTextTakesTheClipboardOrSaysItFailed) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    PatternShown pattern;
    MutterInput input;
    ASSERT_TRUE(input.isReady());
    // The other program takes the focus for a moment to copy, which the shell does not always give it.
    std::unique_ptr<Child> owner;
    for (int attempt = 0; attempt < 5; ++attempt) {
        owner = std::make_unique<Child>();
        startAsUser(owner->process, "wl-copy", {"--foreground", "some-text"});
        // A paste at once would take the focus from it before it had copied.
        pump(1500);
        if (pumpUntil([] { return pasted("text/plain") == "some-text"; }, 8000)) break;
        if (owner->process.state() == QProcess::NotRunning)
            std::fprintf(stderr, "wl-copy ended: %s\n", owner->process.readAllStandardError().constData());
    }
    ASSERT_EQ(pasted("text/plain"), "some-text") << "the other program's text did not reach the clipboard";
    App app(AfterCapture::copyOnly);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    ASSERT_TRUE(app.act({"--capture", "fullscreen"}));
    ASSERT_TRUE(pumpUntil(
        [&] { return app.said().contains("Captured: copied") || app.said().contains("Copy failed"); }, 15000))
        << app.said().toStdString();
    if (app.said().contains("Copy failed")) {
        EXPECT_FALSE(app.said().contains("Captured: copied"));
        EXPECT_TRUE(app.said().contains("The clipboard did not take the image")) << app.said().toStdString();
        return;
    }
    QProcess listing;
    startAsUser(listing, "wl-paste", {"--list-types"});
    listing.waitForFinished(5000);
    EXPECT_TRUE(listing.readAllStandardOutput().split('\n').contains("image/png"))
        << "said copied, yet the clipboard offers no image";
    QImage image;
    EXPECT_TRUE(image.loadFromData(pasted("image/png")));
    EXPECT_TRUE(showsPattern(image));
}

// The top-left corner of the text window's white inside: the first long run of white below the bar.
std::optional<QPoint> textWindowInside(const QImage& screen) {
    for (int y = 40; y < screen.height(); ++y)
        for (int x = 0, run = 0; x < screen.width(); ++x) {
            run = (screen.pixel(x, y) & RGB_MASK) == 0xffffff ? run + 1 : 0;
            if (run == 400) return QPoint(x - run + 1, y);
        }
    return std::nullopt;
}

// Text read off an area of the screen is on the clipboard for another program to paste.
TEST(GnomeEndToEnd, textReadOffTheScreenCanBePastedByAnotherProgram) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    const QString line = "Invoice number 4711 is due";
    Child textWindow;
    startAsUser(textWindow.process, KP_TEXT_WINDOW, {"text-window", line});
    ScreenSeen screen;
    std::optional<QPoint> inside;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const std::optional<QImage> shot = screen.take();
            const std::optional<QPoint> seen = shot ? textWindowInside(*shot) : std::nullopt;
            return std::exchange(inside, seen) == seen && seen;
        },
        10000))
        << "the text window did not settle";
    MutterInput input;
    ASSERT_TRUE(input.isReady());
    App app(AfterCapture::saveOnly,
            [](SettingsStore& s) { s.setValue(Settings::showRecognisedText, false); });
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    ASSERT_TRUE(app.act({"--capture", "text"}));
    const auto plain = [](const QImage& shot) { return textWindowInside(shot).has_value(); };
    ASSERT_TRUE(pumpUntil([&] { return screen.dimmed(plain); }, 10000)) << "no overlay showed";
    // The line is drawn at 100,100 of the window.
    ASSERT_TRUE(input.drag(*inside + QPoint(80, 80), *inside + QPoint(880, 180)));
    // Without a data control interface a paste takes the keyboard focus with a surface of its own, and a
    // copy made meanwhile from a window of ours would lose it: the paste waits for the copy.
    ASSERT_TRUE(pumpUntil(
        [&] { return app.said().contains("Text copied") || app.said().contains("Copy failed"); }, 20000))
        << app.said().toStdString();
    EXPECT_FALSE(app.said().contains("Copy failed")) << app.said().toStdString();
    QString text;
    EXPECT_TRUE(
        pumpUntil([&] { return (text = QString::fromUtf8(pasted("text/plain")).trimmed()) == line; }, 20000))
        << "the clipboard holds '" << text.toStdString() << "': " << app.said().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !screen.dimmed(plain); }, 5000)) << "the overlay stayed";
}

// "Capture active window" asks the desktop's dialog, where the user chooses the current window: the
// pattern window, which has the focus again once the dialog is gone. Cancelled there, the capture ends
// quietly, and the next one works.
TEST(GnomeEndToEnd, theActiveWindowIsChosenInTheDesktopsDialogAndSavedPixelForPixel) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    PatternShown pattern;
    ScreenSeen screen;
    const std::optional<QPoint> origin = screen.settledPattern();
    ASSERT_TRUE(origin) << "the pattern window did not settle";
    MutterInput input;
    ASSERT_TRUE(input.isReady());
    App app(AfterCapture::saveOnly);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    const auto opens = [&] {
        return app.act({"--capture", "window"}) && pumpUntil(backendDialogOpen, 10000);
    };
    const auto press = [&](const std::vector<std::vector<unsigned>>& keys) {
        // It takes the keyboard once it has opened.
        pump(1000);
        for (const std::vector<unsigned>& k : keys) {
            if (!input.press(k)) return false;
            pump(300);
        }
        return true;
    };
    const auto closes = [] { return pumpUntil([] { return !backendDialogOpen(); }, 5000); };
    ASSERT_TRUE(opens()) << "the desktop asked nothing";
    ASSERT_TRUE(press({{keyEscape}}));
    ASSERT_TRUE(closes()) << "Escape left the dialog open";
    pump(1000);
    EXPECT_TRUE(app.home.savedFiles().isEmpty());
    ASSERT_TRUE(opens()) << "the desktop asked nothing the second time";
    // The first choice has the focus: down to "Grab the current window", back to "Take Screenshot".
    ASSERT_TRUE(press({{keyDown}, {keyShift, keyTab}, {keyReturn}}));
    // A second later it shows the picture and asks whether to share it: past "Cancel" and "Options…" to
    // "Share".
    pump(2000);
    ASSERT_TRUE(press({{keyTab}, {keyTab}, {keyReturn}}));
    ASSERT_TRUE(closes()) << "the dialog stayed";
    const std::optional<QImage> saved = app.nextSave(0);
    ASSERT_TRUE(saved) << "nothing was saved: " << app.said().toStdString();
    // The capture is the window, maximised below the shell's bar, with its own title bar and border: the
    // pattern inside it lies where the screen shows it, and fills it up to the border.
    const std::optional<QPoint> inside = patternOrigin(*saved);
    ASSERT_TRUE(inside) << "no pattern in the window's capture";
    EXPECT_EQ(QRect(*origin - *inside, saved->size()),
              QRect(0, 1080 - saved->height(), 1920, saved->height()));
    const int border = inside->x();
    EXPECT_TRUE(patternOver(*saved, {}, *inside,
                            QRect(*inside, saved->size() - QSize(2 * border, inside->y() + border))));
}

// The top-left pixel of `part` where `screen` shows it whole; none where it does not.
std::optional<QPoint> shownAt(const QImage& screen, const QImage& part) {
    const QImage seen = screen.convertToFormat(QImage::Format_RGB32);
    const QImage wanted = part.convertToFormat(QImage::Format_RGB32);
    const auto rowBytes = static_cast<std::size_t>(wanted.width()) * 4;
    const auto rowAt = [&](QPoint at, int row) {
        return std::memcmp(seen.constScanLine(at.y() + row) + std::size_t(at.x()) * 4,
                           wanted.constScanLine(row), rowBytes) == 0;
    };
    const QRgb first = wanted.pixel(0, 0);
    for (int y = 0; y + wanted.height() <= seen.height(); ++y)
        for (int x = 0; x + wanted.width() <= seen.width(); ++x) {
            if (seen.pixel(x, y) != first || !rowAt({x, y}, 0)) continue;
            int row = 1;
            while (row < wanted.height() && rowAt({x, y}, row))
                ++row;
            if (row == wanted.height()) return QPoint(x, y);
        }
    return std::nullopt;
}

// A scrolling capture from the command line: the desktop's own dialog allows the input session and shares
// the monitor with it, the portal's wheel scrolls the page to its end, the frames come from the monitor's
// screen-cast stream, and the page saved from the editor is exact, row for row. GNOME 43's RemoteDesktop
// portal is of its first version, which hands out no grant to restore: its dialog comes at every run, and
// nothing is kept for the next.
TEST(GnomeEndToEnd, anAutomaticScrollingRunGoesThroughTheDesktopsDialogAndThePageIsExact) {
    ASSERT_TRUE(leaveOverview());
    ASSERT_TRUE(ScreenshotPermission::give());
    // Where the shell places it, found by what it shows.
    PageWindow page(QSize(480, 600));
    page.start({});
    ScreenSeen screen;
    const QImage top = page.top();
    std::optional<QPoint> at;
    QImage settledShot;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const std::optional<QImage> shot = screen.take();
            const std::optional<QPoint> seen = shot ? shownAt(*shot, top) : std::nullopt;
            if (shot) settledShot = *shot;
            return std::exchange(at, seen) == seen && seen;
        },
        10000))
        << "the page did not settle";
    MutterInput input;
    ASSERT_TRUE(input.isReady());
    App app(AfterCapture::editor);
    ASSERT_TRUE(pumpUntil([&] { return app.said().contains("Kestrapix is running"); }, 20000));
    ASSERT_TRUE(app.act({"--capture", "scrolling"}));
    // The GNOME backend serves the session's requests as it sets it up, and keeps them on while it lasts:
    // its dialog comes a moment after the first, and takes the keyboard once it has opened.
    ASSERT_TRUE(pumpUntil(backendDialogOpen, 10000))
        << "the desktop asked nothing: " << app.said().toStdString();
    pump(3000);
    // The monitor is chosen already; with the seat's keyboard awake (its first key is taken up, not
    // typed), two Tabs reach the switch that allows input, two more Share.
    for (const unsigned key : {keyTab, keyTab, keySpace, keyTab, keyTab, keyReturn}) {
        ASSERT_TRUE(input.press({key}));
        pump(400);
    }
    // Only once the session has started does the overlay show. The dialog, centred, may cover a part of
    // the page meanwhile: the overlay is told by the dimmed desktop below and right of the page, where
    // the shell places no window here.
    const QPoint clear(1700, 900);
    const QRgb desktop = settledShot.pixel(clear);
    const auto plain = [&](const QImage& shot) { return shot.pixel(clear) == desktop; };
    ASSERT_TRUE(pumpUntil([&] { return screen.dimmed(plain); }, 20000))
        << "no overlay showed: " << app.said().toStdString();
    const QRect area(*at, page.size);
    // The frozen picture is of the desktop as it was once the dialog and the waiting panel had gone:
    // below the shell's bar, nothing but the page's window shows on the dimmed desktop.
    const std::optional<QImage> frozen = screen.take();
    ASSERT_TRUE(frozen);
    const QRect pageWindow = area.adjusted(-60, -80, 60, 60);
    int strays = 0;
    for (int y = 60; y < frozen->height(); ++y)
        for (int x = 0; x < frozen->width(); ++x)
            strays += !pageWindow.contains(x, y) && frozen->pixel(x, y) != frozen->pixel(clear);
    // A pointer may show, but no window.
    EXPECT_LT(strays, 2000) << "the overlay shows more than the page on the desktop";
    ASSERT_TRUE(input.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1)));
    EXPECT_TRUE(pumpUntil([&] { return page.position() == page.lastScroll(); }, 120000))
        << "the page is at " << page.position().value_or(-1) << ": " << app.said().toStdString();
    const std::optional<QImage> saved = app.saveFromEditor(input);
    ASSERT_TRUE(saved) << "no editor opened, or Ctrl+S saved nothing: " << app.said().toStdString();
    const QImage expected = page.whole();
    ASSERT_EQ(saved->size(), expected.size());
    EXPECT_EQ(firstWrongRow(*saved, expected), -1);
    EXPECT_TRUE(app.said().contains("scrolling frames: from the screen-cast stream"))
        << app.said().toStdString();
    EXPECT_FALSE(QFile::exists(app.home.grantFile()));
}

} // namespace
} // namespace kp::test
