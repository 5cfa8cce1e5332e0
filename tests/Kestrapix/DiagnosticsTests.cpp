// The diagnostics report over a desktop whose every answer the test gives, and the file it leaves.
#include "AppTesting.h"

#include "KPPlatform/PermissionBroker.h"
#include "Kestrapix/Diagnostics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kp {
namespace {

// Checks the diagnostics text against a desktop simulated in memory. A case changes a field of
// Desktop, host() turns the fields into the callbacks the report asks, and the resulting text is
// compared with the expected lines. The full report waits for live probes such as a capture; the
// settings window's form puts the broker's stored states between the same opening and closing
// sections. The later tests work on real state instead: the application fixture, the file written
// under XDG_STATE_HOME, and a folder tree on disk. The callbacks point back into the Desktop, so
// it has to outlive the host made from it.
struct Desktop {
    std::optional<QString> applicationID = QStringLiteral("dev.kestrapix.Kestrapix");
    bool terminal = false;
    bool translocated = false;
    QString path = QStringLiteral("/opt/kestrapix/bin/kestrapix");
    // Names the same file as path, so the running copy is not counted twice and the default report
    // says "Copies on disk (1)".
    QStringList copies{QStringLiteral("/opt/kestrapix/bin/kestrapix")};
    // Feeds canPostInput, which the report shows as the XTEST line on X11 and as the RemoteDesktop
    // portal line on Wayland.
    bool trusted = true;
    bool wayland = false;
    // The report lists area, fullscreen, text, although text stands before fullscreen here, so its
    // order does not come from this initialiser.
    HotKeyCenter::Bindings bindings{
        {HotKeyID::captureArea, HotKeyBinding(19, HotKeyBinding::ctrl | HotKeyBinding::shift)},
        {HotKeyID::recogniseText, HotKeyBinding(31, HotKeyBinding::ctrl | HotKeyBinding::shift)},
        {HotKeyID::captureFullscreen, HotKeyBinding(18, HotKeyBinding::ctrl | HotKeyBinding::shift)}};
    // A configured binding equal to an entry here, in both key and modifiers, is marked as owned
    // by the desktop.
    std::vector<HotKeyBinding> systemShortcuts;
    std::optional<QString> digest = QStringLiteral("9f86d081884c7d65");
    bool overlay = true;
    // Five windows of other programs, three of them with readable titles. An error in place of the
    // counts makes both figures read -1 and adds a line with its text.
    std::expected<DiagnosticsHost::WindowCounts, QString> windows = DiagnosticsHost::WindowCounts{5, 3};
    // The report prints the image's own pixels beside the scale, without dividing: 2880 by 1800 at
    // scale 2 reads "2880px×1800px at 2.0×".
    CaptureOutcome capture =
        CaptureResult(RasterImage(QImage(2880, 1800, QImage::Format_RGBA8888_Premultiplied), PixelScale(2)),
                      CaptureProvenance(QDateTime::currentDateTime(), std::nullopt, PixelScale(2), {},
                                        std::nullopt, false));

    DiagnosticsHost host() const {
        DiagnosticsHost h;
        h.applicationID = [this] { return applicationID; };
        h.version = [] { return QStringLiteral("1.2.0 (7)"); };
        h.applicationPath = [this] { return path; };
        h.standardOutputIsTerminal = [this] { return terminal; };
        h.runsFromTemporaryFolder = [this] { return translocated; };
        h.copiesOnDisk = [this] { return copies; };
        // Judges by the path text alone, so the cases can use paths that do not exist on disk.
        h.isBuildArtefact = [](const QString& path) { return path.contains(QStringLiteral("/build/")); };
        h.canPostInput = [this] { return trusted; };
        // Copied as a value when the host is made, unlike the answers read through callbacks: a
        // change to the Desktop after host() would not reach it.
        h.wayland = wayland;
        h.configuredBindings = [this] { return bindings; };
        h.systemShortcuts = [this] { return systemShortcuts; };
        h.executableDigest = [this] { return digest; };
        h.overlayConstructs = [this] { return overlay; };
        // The second display has no name, which the report shows as "?", and starts at x = 1920,
        // where the first one ends.
        h.displays = [] {
            return std::vector<DisplaySnapshot>{
                DisplaySnapshot(71, std::nullopt, ScreenRect(QRectF(0, 0, 1920, 1080)), PixelScale(1), true,
                                "DP-1"),
                DisplaySnapshot(72, std::nullopt, ScreenRect(QRectF(1920, 0, 1440, 900)), PixelScale(2),
                                false, std::nullopt)};
        };
        h.rootWindowReadable = []() -> Task<bool> { co_return true; };
        h.windowCounts = [this] { return windows; };
        // The coroutine reaches capture through its closure, so both the closure and the Desktop
        // must live until the task has finished.
        h.captureDisplayUnderPointer = [this]() -> Task<CaptureOutcome> { co_return capture; };
        return h;
    }
    // Waits for the task within one expression, so even a temporary Desktop lives long enough. The
    // split keeps empty parts, which lets the tests compare blank lines too.
    QStringList fullReport() const { return kp::waitFor(Diagnostics::fullReport(host())).split(u'\n'); }
};

// How the bindings read depends on the keyboard layout the test runs with.
const QString areaKeys =
    HotKeyBinding(19, HotKeyBinding::ctrl | HotKeyBinding::shift).displayString(std::nullopt);
const QString fullscreenKeys =
    HotKeyBinding(18, HotKeyBinding::ctrl | HotKeyBinding::shift).displayString(std::nullopt);
// The identity list below is built from these three strings during static initialisation, which
// follows the order of definition within a file, so they must stay above it.
const QString textKeys =
    HotKeyBinding(31, HotKeyBinding::ctrl | HotKeyBinding::shift).displayString(std::nullopt);

// As a std::string of several lines, a mismatch is printed by GoogleTest as readable text with a
// line-by-line difference.
std::string joined(const QStringList& lines) {
    return lines.join(u'\n').toStdString();
}

// The identity, the accessibility, shortcut and signature sections, shared by both forms of the report.
const QStringList identity{
    "Kestrapix diagnostics",
    "========================================",
    "",
    "App ID:      dev.kestrapix.Kestrapix",
    "Version:     1.2.0 (7)",
    "Path:        /opt/kestrapix/bin/kestrapix",
    "Launched by: the desktop (probes are accurate)",
    "Running from a temporary folder: false",
    "",
    "Copies on disk (1):",
    "  /opt/kestrapix/bin/kestrapix",
    "",
    "Synthetic input (scrolling capture only):",
    "  XTEST extension present: true",
    "",
    "Shortcuts:",
    "  Capture area: " + areaKeys,
    "  Capture fullscreen: " + fullscreenKeys,
    "  Recognise text (OCR): " + textKeys,
    "",
    "Executable:",
    "  SHA-256=9f86d081884c7d65",
    "",
};
// Has no blank line at the end, which pins down that the report stops right after the last
// display, without a line feed.
const QStringList trailing{
    "Overlay window: OK",
    "",
    "Displays:",
    "  DP-1 id=71 [(0pt, 0pt) 1920pt\u00D71080pt] 1.0\u00D7 [primary]",
    "  ? id=72 [(1920pt, 0pt) 1440pt\u00D7900pt] 2.0\u00D7",
};

TEST(Diagnostics, theFullReportLineByLine) {
    // These lines come from the live probes and belong to the full report; the settings window's
    // form has the stored states in their place.
    const QStringList live{
        "Screen recording:",
        "  Root window readable: true",
        "  Window list, other programs' windows: 5",
        "  ...with readable titles: 3",
        "  Actual capture: OK \u2014 2880px\u00D71800px at 2.0\u00D7",
        "",
    };
    EXPECT_EQ(joined(Desktop().fullReport()), joined(identity + live + trailing));
}

// Each case changes one answer of the desktop; the lines it expects follow one another in the report, and
// the lines it forbids appear nowhere.
TEST(Diagnostics, eachAnswerOfTheDesktopShowsInItsLines) {
    struct Case {
        const char* name;
        std::function<void(Desktop&)> change;
        QStringList expected;
        QStringList absent = {};
    };
    // The host does not supply this path: it follows from the environment of the test process, so
    // it is computed here rather than written out.
    const QString reportFile = Diagnostics::reportPath(Diagnostics::reportFileName);
    const Case cases[] = {
        {"started from a terminal",
         [](Desktop& d) { d.terminal = true; },
         {"Launched by: a terminal (probes are accurate)", "      The report is also written to",
          "        " + reportFile, "Running from a temporary folder: false"}},
        {"no application identifier", [](Desktop& d) { d.applicationID.reset(); }, {"App ID:      ?"}},
        {"running from a temporary folder",
         [](Desktop& d) { d.translocated = true; },
         {"Running from a temporary folder: true"}},
        {"a build tree's copy beside the installed one: marked, no warning",
         [](Desktop& d) {
             // Contains "/build/", so it is marked as a build artefact and left out of the
             // installed count: two copies are listed, one is installed, and no warning follows.
             d.path = "/home/u/src/build/kestrapix";
             d.copies = {"/home/u/src/build/kestrapix", "/usr/bin/kestrapix"};
         },
         {"Copies on disk (2):", "  /home/u/src/build/kestrapix   [build artefact]", "  /usr/bin/kestrapix",
          ""},
         {"  \u26A0\uFE0F  More than one installed copy \u2014 keep only one of them."}},
        {"two installed copies are warned of",
         [](Desktop& d) {
             // Neither path is a build artefact, so two installed copies remain and the warning
             // appears. The list keeps the host's order, with the /opt path last.
             d.copies = {"/usr/bin/kestrapix", "/opt/kestrapix/bin/kestrapix"};
         },
         {"  /opt/kestrapix/bin/kestrapix",
          "  \u26A0\uFE0F  More than one installed copy \u2014 keep only one of them.", ""}},
        {"no desktop entry starts a copy: the running one is counted",
         [](Desktop& d) { d.copies = {}; },
         {"Copies on disk (1):", "  /opt/kestrapix/bin/kestrapix", ""}},
        {"a running copy no desktop entry starts, beside one that is",
         [](Desktop& d) {
             // This path is missing from copies, so the report puts it in front of the list and
             // counts it: one found plus the running one makes two, both installed.
             d.path = "/home/u/bin/kestrapix";
             d.copies = {"/usr/bin/kestrapix"};
         },
         {"Copies on disk (2):", "  /home/u/bin/kestrapix", "  /usr/bin/kestrapix",
          "  \u26A0\uFE0F  More than one installed copy \u2014 keep only one of them."}},
        {"no XTEST: the advice follows, once",
         [](Desktop& d) { d.trusted = false; },
         {"  XTEST extension present: false", "  Missing: the XTEST extension of the X server",
          "  The X server offers no XTEST extension, so no scroll event can be",
          "  posted. Start it with XTEST enabled (most servers enable it).", "", "Shortcuts:"}},
        {"a Wayland session: the portal in place of XTEST",
         [](Desktop& d) {
             d.wayland = true;
             d.trusted = false;
         },
         {"Synthetic input (scrolling capture only):",
          "  RemoteDesktop portal: not offered, so scrolling captures scroll by hand", "", "Shortcuts:"},
         {"  XTEST extension present: false", "  Missing: the XTEST extension of the X server"}},
        {"a Wayland session: the Screenshot portal in place of the root window, and no window list",
         [](Desktop& d) { d.wayland = true; },
         {"Screen recording:", "  Screenshot portal allows captures: true",
          "  Window list: none (Wayland shows programs no other windows)",
          "  Actual capture: OK \u2014 2880px\u00D71800px at 2.0\u00D7", ""},
         {"  Root window readable: true", "  Window list, other programs' windows: 5",
          "  XTEST extension present: true"}},
        {"a removed binding has no line",
         [](Desktop& d) { d.bindings.erase(HotKeyID::captureFullscreen); },
         {"  Capture area: " + areaKeys, "  Recognise text (OCR): " + textKeys},
         {"  Capture fullscreen: " + fullscreenKeys}},
        {"a binding the desktop keeps for itself",
         [](Desktop& d) {
             // Key 18 with ctrl and shift is the fullscreen binding, so the mark goes on that line
             // and the other two stay plain.
             d.systemShortcuts = {HotKeyBinding(18, HotKeyBinding::ctrl | HotKeyBinding::shift)};
         },
         {"  Capture area: " + areaKeys,
          "  Capture fullscreen: " + fullscreenKeys + "   \u26A0\uFE0F  the desktop owns this",
          "  Recognise text (OCR): " + textKeys}},
        {"an unreadable executable leaves the digest empty",
         [](Desktop& d) { d.digest.reset(); },
         {"Executable:", "  ", "", "Screen recording:"}},
        {"the window list fails",
         [](Desktop& d) { d.windows = std::unexpected(QStringLiteral("no X11 display is open")); },
         {"  Window list, other programs' windows: -1", "  ...with readable titles: -1",
          "  Window list error: no X11 display is open",
          "  Actual capture: OK \u2014 2880px\u00D71800px at 2.0\u00D7"}},
        {"the capture fails, and the report goes on to the displays",
         [](Desktop& d) { d.capture = std::unexpected(CaptureError::noDisplaysAvailable()); },
         QStringList{"  Actual capture: FAILED \u2014 " + CaptureError::noDisplaysAvailable().message(), ""} +
             trailing},
        {"no overlay can be built", [](Desktop& d) { d.overlay = false; }, {"Overlay window: FAILED", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        // Has to come before fullReport(), which makes the host and copies the wayland flag at
        // that moment.
        c.change(desktop);
        const QStringList report = desktop.fullReport();
        // Finds the first line equal to the whole expected line, so a case must begin with a line
        // that does not occur earlier in the report.
        const auto first = report.indexOf(c.expected.front());
        // indexOf gives -1 when the line is missing, and the slice below would then compare
        // unrelated lines.
        ASSERT_GE(first, 0) << report.join(u'\n').toStdString();
        // A report that ends too early yields a shorter slice, which fails the comparison as well.
        EXPECT_EQ(joined(report.mid(first, c.expected.size())), joined(c.expected));
        for (const QString& line : c.absent)
            EXPECT_FALSE(report.contains(line)) << line.toStdString();
    }
}

TEST(Diagnostics, theSettingsWindowsReportShowsTheStoredStatesAndNoLiveProbe) {
    auto probe = std::make_unique<test::FakeProbe>();
    // Taken before the pointer is moved: the probe object stays where it is while the broker owns
    // it, so the reference remains usable for changing its answers.
    test::FakeProbe& answers = *probe;
    PermissionHost host;
    host.buildVersion = [] { return QStringLiteral("7"); };
    PermissionBroker broker(std::move(probe), std::make_shared<InMemoryMarkerStore>(), host);
    const Desktop desktop;
    // Nothing has been refreshed yet, so both states are undetermined, although the Desktop's own
    // canPostInput answers true and the identity section says so.
    const QStringList stored{"Screen recording: notDetermined", "Synthetic input:  notDetermined", ""};
    EXPECT_EQ(Diagnostics::report(broker, desktop.host()).toStdString(),
              joined(identity + stored + trailing));

    // With no grant recorded before, a refused input probe leaves the state at notDetermined,
    // while the screen recording refresh yields granted.
    answers.trusted = false;
    (void)kp::waitFor(broker.refreshScreenRecording());
    broker.refreshAccessibility();
    const QStringList report = Diagnostics::report(broker, desktop.host()).split(u'\n');
    EXPECT_TRUE(report.contains("Screen recording: granted"));
    EXPECT_TRUE(report.contains("Synthetic input:  notDetermined"));
}

TEST(Diagnostics, theSettingsWindowIsGivenTheSameReport) {
    test::AppFixture app;
    const QStringList report = app.env->diagnosticsReport().split(u'\n');
    // Stops after the App ID, because the version and path come from the running application and
    // not from a Desktop.
    EXPECT_EQ(report.mid(0, 4), identity.mid(0, 3) + QStringList{"App ID:      dev.kestrapix.Kestrapix"});
    // The pattern needs a word after the colon, so it matches the stored state and not the bare
    // heading that opens the live section of the full report.
    EXPECT_EQ(report.filter(QRegularExpression("^Screen recording: [a-zA-Z]+$")).size(), 1);
    EXPECT_TRUE(report.contains("Displays:"));
    EXPECT_TRUE(report.filter("Actual capture").isEmpty());
}

TEST(Diagnostics, theReportFileIsThePrintedTextWithoutTheLastLineFeed) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    // The environment belongs to the whole process, so the value is kept here and written back at
    // the end for the tests that run later.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // Neither nested folder exists yet, so publish has to create the whole path before it can
    // write.
    qputenv("XDG_STATE_HOME", state.filePath("nested/state").toLocal8Bit());
    // The characters outside ASCII make the comparison below fail if the file is written in
    // anything but UTF-8.
    const QString text = QStringLiteral("Kestrapix diagnostics\n\u2014 \u00D7 \u26A0\uFE0F\nlast");
    Diagnostics::publish(text, Diagnostics::reportFileName);
    const QString path = state.filePath("nested/state/kestrapix/Kestrapix-diagnostics.txt");
    EXPECT_EQ(Diagnostics::reportPath(Diagnostics::reportFileName), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.toUtf8());

    // A relative value is no state folder: the default one is used.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(Diagnostics::reportFolder(), QDir::homePath() + "/.local/state/kestrapix");
    qputenv("XDG_STATE_HOME", saved);
}

TEST(Diagnostics, aCopyInsideABuildTreeIsABuildArtefact) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The folders must exist before the cache file is opened, since QFile creates files but not
    // their parent folders.
    QDir().mkpath(root.filePath("build/src/Kestrapix"));
    QDir().mkpath(root.filePath("opt/bin"));
    // Left empty, and two levels above the tested path: the file's presence in a parent folder is
    // enough to mark a build tree. The executable itself is never created.
    QFile cache(root.filePath("build/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    EXPECT_TRUE(Diagnostics::isInsideBuildTree(root.filePath("build/src/Kestrapix/kestrapix")));
    EXPECT_FALSE(Diagnostics::isInsideBuildTree(root.filePath("opt/bin/kestrapix")));
}

} // namespace
} // namespace kp
