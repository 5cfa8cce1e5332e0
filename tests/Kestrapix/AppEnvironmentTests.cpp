#include "../KPWayland/PortalTesting.h"
#include "AppTesting.h"

#include "KPWayland/PortalPermissionProbe.h"
#include "KPWayland/ScreenshotPortal.h"
#include "Kestrapix/PermissionPresenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace kp {
namespace {

using test::AppFixture;

// As std::string, a failed comparison is printed by gtest as readable text.
std::string text(const QString& s) {
    return s.toStdString();
}

// ---- delivery ---------------------------------------------------------------------------------------------

struct DeliveryCase {
    AfterCapture action;
    bool clipboardWorks;
    bool saveWorks;
    const char* title;       // what the status item holds, after its leading space
    // A trailing * means that only the text before it has to match, for messages whose end is not
    // fixed.
    const char* bodyPattern; // with %f for the saved file's name
    bool remembersFile;
    // How many images the clipboard took; a copy that failed is not counted.
    int copies;
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

// Runs one fullscreen capture per row and compares each trace it leaves: files, title, tooltip,
// remembered file and copies.
TEST_P(Delivery, followsTheAfterCaptureSetting) {
    const DeliveryCase c = GetParam();
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, c.action);
    app.desktop->clipboardWorks = c.clipboardWorks;
    // /proc is a folder nobody may create files in, root included.
    if (!c.saveWorks)
        app.settings().setValue(Settings::screenshotFolder, Settings::Folder(QStringLiteral("/proc")));

    app.env->captures().captureFullscreen();
    app.settle();

    const QStringList saved = QDir(app.folder()).entryList(QDir::Files);
    // One file only if the action saves and the folder can be written: copyOnly expects none even
    // where saving would work. Being an ASSERT, it also protects the later use of saved.front().
    ASSERT_EQ(saved.size(), c.saveWorks && saves(c.action) ? 1 : 0);
    QString expectedTitle = QString::fromUtf8(c.title), expectedBody = QString::fromUtf8(c.bodyPattern);
    // The file's name is made during the capture, so it is read from the folder and put into the
    // expected texts afterwards.
    if (!saved.isEmpty()) {
        expectedTitle.replace(QStringLiteral("%f"), saved.front());
        expectedBody.replace(QStringLiteral("%f"), saved.front());
    }
    StatusItem* item = app.env->statusItem();
    EXPECT_EQ(text(item->title()), text(u' ' + expectedTitle));
    // "Could not write*" loses its star and is compared as the prefix "Could not write"; other
    // texts have to match in full.
    if (expectedBody.endsWith(u'*')) {
        EXPECT_TRUE(item->toolTip().startsWith(expectedBody.chopped(1))) << text(item->toolTip());
    } else {
        EXPECT_EQ(text(item->toolTip()), text(expectedBody));
    }
    EXPECT_TRUE(item->isTinted());
    // A file is remembered exactly when one was written, so a save that failed leaves nothing to
    // point at.
    EXPECT_EQ(app.env->confirmations().lastReceiptURL().has_value(), c.remembersFile);
    if (c.remembersFile) {
        EXPECT_EQ(text(QFileInfo(*app.env->confirmations().lastReceiptURL()).fileName()),
                  text(saved.front()));
    }
    EXPECT_EQ(int(app.desktop->copied.size()), c.copies);
    EXPECT_FALSE(app.env->captures().isCapturing());
}

// The rows cross each action with a failing clipboard or folder. With copyAndSave one success is
// enough to be announced as done, and the text names only what worked: a failed copy leaves the
// file's name, a failed save leaves "copied". Only when both fail does the title say "Save
// failed".
INSTANTIATE_TEST_SUITE_P(
    AppEnvironment, Delivery,
    ::testing::Values(
        DeliveryCase{AfterCapture::copyOnly, true, true, "Captured", "copied", false, 1},
        // Nothing delivered is never announced as done.
        DeliveryCase{AfterCapture::copyOnly, false, true, "Copy failed",
                     "The clipboard did not take the image", false, 0},
        DeliveryCase{AfterCapture::saveOnly, true, true, "%f", "%f", true, 0},
        // A failed save says so, and the capture goes to the clipboard so that nothing is lost.
        DeliveryCase{AfterCapture::saveOnly, true, false, "Save failed", "Could not write*", false, 1},
        DeliveryCase{AfterCapture::copyAndSave, true, true, "%f", "copied · %f", true, 1},
        DeliveryCase{AfterCapture::copyAndSave, false, true, "%f", "%f", true, 0},
        DeliveryCase{AfterCapture::copyAndSave, true, false, "Captured", "copied", false, 1},
        DeliveryCase{AfterCapture::copyAndSave, false, false, "Save failed", "Could not write*", false, 0}));

TEST(AppEnvironment, aCaptureForTheEditorOpensAnEditorWhoseSaveAndCopyAreConfirmed) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::editor);
    app.env->captures().captureFullscreen();
    app.settle();
    // The editor takes the place of delivery: at this point there is neither a file nor a copy.
    ASSERT_EQ(app.env->windows().openEditorCount(), 1u);
    EXPECT_TRUE(QDir(app.folder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(app.desktop->copied.empty());

    // A second capture opens an editor of its own next to the first, and an open editor does not
    // count as a capture in progress.
    app.env->captures().captureFullscreen();
    app.settle();
    EXPECT_EQ(app.env->windows().openEditorCount(), 2u);
    EXPECT_FALSE(app.env->captures().isCapturing());
}

TEST(AppEnvironment, aTemplateThatLeavesTheFolderSavesUnderTheDefaultNameAndSaysSoOnce) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);
    // The slash makes the template point to the folder above the screenshots folder, which a file
    // name may not do.
    app.settings().setValue(Settings::filenameTemplate, QStringLiteral("../%Y-up"));
    const QString refusal = QStringLiteral("the file-name template names another folder");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        app.env->captures().captureFullscreen();
        app.settle();
        // The refusal belongs in the first round's tooltip and must be missing from the second:
        // the same template is still refused, but not announced again.
        EXPECT_EQ(app.env->statusItem()->toolTip().contains(refusal), round == 0)
            << text(app.env->statusItem()->toolTip());
    }
    const QStringList saved = QDir(app.folder()).entryList(QDir::Files);
    // Both captures have to be saved despite the refusal, and under different names, or the folder
    // would hold fewer than two files.
    ASSERT_EQ(saved.size(), 2);
    for (const QString& name : saved)
        EXPECT_TRUE(name.startsWith(QStringLiteral("SCR-"))) << text(name);
    // Searches the fixture's directory for a name the refused template would have produced.
    EXPECT_TRUE(QDir(app.dir.path()).entryList({QStringLiteral("*-up*")}).isEmpty());
}

// The chosen screenshots folder was removed after it was chosen. Where its parent is still there it is made
// again and takes the save; where not, the save goes to the default folder and the confirmation says so.
TEST(AppEnvironment, aRemovedScreenshotsFolderIsMadeAgainOrTheConfirmationSaysWhereTheSaveWent) {
    struct Case {
        const char* what;
        QString chosen; // under the fixture's folder
        bool madeAgain;
    };
    const Case cases[] = {
        {"its parent is there", QStringLiteral("chosen"), true},
        {"its parent went too", QStringLiteral("parent/chosen"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture app;
        // The default folder lies under HOME, so HOME points into the fixture's directory during
        // the capture. That keeps a fallback save out of the real home, and the old value is kept
        // to be put back.
        const QByteArray savedHome = qgetenv("HOME");
        const QString home = app.dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        const QString chosen = app.dir.filePath(c.chosen);
        const QString fallback = home + QStringLiteral("/Pictures/Screenshots");
        ASSERT_TRUE(QDir().mkpath(chosen));
        app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);
        app.settings().setValue(Settings::screenshotFolder, Settings::Folder(chosen));
        // Removes the first part of the path with all below it. For "chosen" that is the folder
        // itself, so its parent stays; for "parent/chosen" it is "parent", so the parent goes as
        // well.
        ASSERT_TRUE(QDir(app.dir.filePath(c.chosen.section(u'/', 0, 0))).removeRecursively());

        app.env->captures().captureFullscreen();
        app.settle();
        qputenv("HOME", savedHome);
        const QString note =
            QStringLiteral("the screenshots folder ") + chosen +
            QStringLiteral(" is missing and could not be made again, so the capture went to ") + fallback;
        const QString tip = app.env->statusItem()->toolTip();
        // A folder that does not exist lists no files, so the count is 0 both for a chosen folder
        // that was not made again and for a default folder that was not needed.
        EXPECT_EQ(QDir(chosen).entryList(QDir::Files).size(), c.madeAgain ? 1 : 0);
        EXPECT_EQ(QDir(fallback).entryList(QDir::Files).size(), c.madeAgain ? 0 : 1);
        EXPECT_EQ(tip.contains(note), !c.madeAgain) << text(tip);
        EXPECT_TRUE(tip.startsWith(QStringLiteral("Saved")) || tip.contains(QStringLiteral("SCR-")))
            << text(tip);
        // The setting keeps the user's choice, for when the folder is back.
        EXPECT_EQ(app.settings().chosenScreenshotFolder(), chosen);
    }
}

TEST(AppEnvironment, saveFailureNamesTheReasonAndTheClipboard) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);
    app.settings().setValue(Settings::screenshotFolder, Settings::Folder(QStringLiteral("/proc")));
    app.env->captures().captureFullscreen();
    app.settle();
    // The tooltip has to end with this note, so the reason for the failure comes before it.
    EXPECT_TRUE(
        app.env->statusItem()->toolTip().endsWith(QStringLiteral(" · the capture is on the clipboard")));
    ASSERT_EQ(app.desktop->copied.size(), 1u);
    // The colour shows that it is the captured picture that went to the clipboard, not just any
    // image.
    EXPECT_EQ(app.desktop->copied.front().pixelColor(0, 0), QColor(Qt::red));
}

// ---- the guard and the gate
// ----------------------------------------------------------------------------------

TEST(AppEnvironment, oneCaptureAtATimeWhateverTheCommand) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    // The service keeps its answer back until release(), so the first command stays unfinished
    // while the others are tried.
    app.captures->hold = true;
    app.env->captures().captureFullscreen();
    // Waits for the request to reach the service; only then is it certain that the later commands
    // meet a capture under way.
    ASSERT_TRUE(app.spinUntil([&] { return app.captures->held.has_value(); }));
    EXPECT_TRUE(app.env->captures().isCapturing());

    app.env->captures().captureFullscreen();
    app.env->captures().captureActiveWindow();
    app.env->captures().captureArea();
    // Still only the first command's request: the other three were turned away by the guard.
    EXPECT_EQ(app.captures->requests.size(), 1u);
    EXPECT_EQ(app.area->calls, 0); // made on first use, but not asked while the guard is set

    app.captures->release();
    app.settle();
    EXPECT_FALSE(app.env->captures().isCapturing());
    // One copy for four commands: the refused ones were dropped, not queued to run after the
    // release.
    EXPECT_EQ(app.desktop->copied.size(), 1u);

    app.captures->hold = false;
    app.env->captures().captureActiveWindow();
    app.settle();
    // The guard is open again, so this command gets through as the second request.
    EXPECT_EQ(app.captures->requests.size(), 2u);
}

// Quitting, or a test ending, while a command waits: the environment goes first and what the command waited
// on ends while it goes. Under the sanitizers a road that then touched the environment would fail here.
TEST(AppEnvironment, goingAwayMidCaptureTouchesNothingOfTheEnvironment) {
    struct Case {
        const char* waitsIn;
        std::function<void(AppFixture&)> start;
        std::function<bool(AppFixture&)> waiting;
    };
    const Case cases[] = {
        {"the capture service",
         [](AppFixture& app) {
             app.captures->hold = true;
             app.env->captures().captureFullscreen();
         },
         [](AppFixture& app) { return app.captures->held.has_value(); }},
        {"the area selection",
         [](AppFixture& app) {
             (void)app.env->areaSelection();
             // The selector is made on first use, so the environment has to be asked for it before
             // it can be put on hold.
             app.area->hold = true;
             app.env->captures().captureArea();
         },
         [](AppFixture& app) { return app.area->held.has_value(); }},
        {"the permission probe before a capture",
         [](AppFixture& app) {
             app.probe->hold = true;
             app.env->captures().captureFullscreen();
         },
         [](AppFixture& app) { return app.probe->held.has_value(); }},
        {"the permission probe of the overview",
         [](AppFixture& app) {
             app.probe->hold = true;
             app.env->trayMenu().checkPermissions();
         },
         [](AppFixture& app) { return app.probe->held.has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitsIn);
        AppFixture app;
        // Both ways of delivery are switched on, so that a command that carried on after the
        // teardown would have a file to write.
        app.settings().setValue(Settings::afterCapture, AfterCapture::copyAndSave);
        int finished = 0;
        QObject::connect(&app.env->captures(), &CaptureRoad::captureFinished, [&] { ++finished; });
        c.start(app);
        // The environment may go only once the command is really waiting at the named place, or
        // the case would test some other moment.
        ASSERT_TRUE(app.spinUntil([&] { return c.waiting(app); }));
        app.env.reset();
        // Gives whatever the teardown queued a chance to run now, while a late step would still be
        // caught by the checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(QDir(app.folder()).isEmpty());
    }
}

TEST(AppEnvironment, fullscreenTakesThePointerSettingActiveWindowNever) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    // The setting asks for the pointer in both captures; the active window's request has to leave
    // it out all the same.
    app.settings().setValue(Settings::cursor, CursorSetting::include);
    app.env->captures().captureFullscreen();
    app.settle();
    app.env->captures().captureActiveWindow();
    app.settle();
    ASSERT_EQ(app.captures->requests.size(), 2u);
    EXPECT_EQ(app.captures->requests[0].mode, CaptureMode(FullscreenCapture{std::nullopt}));
    EXPECT_EQ(app.captures->requests[0].cursor, CursorPolicy::include);
    EXPECT_EQ(app.captures->requests[1].mode, CaptureMode(ActiveWindowCapture{}));
    EXPECT_EQ(app.captures->requests[1].cursor, CursorPolicy::exclude);
}

TEST(AppEnvironment, fullscreenKeepsThePointerPolicyItsCommandRead) {
    AppFixture app;
    app.captures->hold = true;
    app.env->captures().captureFullscreen();
    // Changed after the command was given. The request has to carry exclude, the policy in force
    // at that moment, rather than what the setting says when the capture is made.
    app.settings().setValue(Settings::cursor, CursorSetting::include);
    app.captures->release();
    app.settle();
    ASSERT_EQ(app.captures->requests.size(), 1u);
    EXPECT_EQ(app.captures->requests[0].cursor, CursorPolicy::exclude);
}

TEST(AppEnvironment, areaCaptureDeliversTheSelectionAndCancelShowsNothing) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    app.env->captures().captureArea();
    app.settle();
    // With no answer set, the selection ends as a cancel: it was asked once, but nothing is
    // copied, shown or requested.
    EXPECT_EQ(app.area->calls, 1);
    EXPECT_TRUE(app.desktop->copied.empty());
    EXPECT_TRUE(app.env->statusItem()->title().isEmpty());
    EXPECT_TRUE(app.captures->requests.empty()); // the selection freezes the screens itself

    // Blue, unlike the red picture of a fullscreen capture, so the copied pixel proves that the
    // selection's own image was delivered.
    app.area->answer = std::optional(AreaSelectionController::Selection(
        ScreenRect(10, 20, 8, 6), test::solidImage(Qt::blue), 42, PixelScale::x1));
    app.env->captures().captureArea();
    app.settle();
    ASSERT_EQ(app.desktop->copied.size(), 1u);
    EXPECT_EQ(app.desktop->copied.front().pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(text(app.env->statusItem()->title()), " Captured");
}

TEST(AppEnvironment, areaBodyProvenanceIsTheSelection) {
    AppFixture app;
    app.env->captures().captureArea(); // makes the selector
    app.settle();
    // The selector exists only after the capture above, so the answer can be set no earlier. The
    // rectangle, display 42 and scale x2 are what the provenance has to hand back unchanged.
    app.area->answer = std::optional(AreaSelectionController::Selection(
        ScreenRect(1930, 20, 8, 6), test::solidImage(Qt::blue), 42, PixelScale::x2));
    auto body = kp::waitFor(app.env->captures().areaBody());
    // There are two layers, the outcome of the wait and the body inside it, and both have to be
    // present before the provenance is read.
    ASSERT_TRUE(body && *body);
    const CaptureProvenance& p = (*body)->provenance();
    EXPECT_EQ(p.sourceRect(), ScreenRect(1930, 20, 8, 6));
    EXPECT_EQ(p.sourceDisplayID(), 42u);
    EXPECT_EQ(p.pixelScale(), PixelScale::x2);
    // An area selection names its one source display, so the list of displays stays empty and no
    // mix of scales is reported.
    EXPECT_TRUE(p.displays().empty());
    EXPECT_FALSE(p.spansMixedScales());
}

struct GateCase {
    const char* name;
    // The state given to the permission probe for this row, in the order in which the test sets
    // it.
    bool probe, display, preflight, grantOnRequest;
    const char* message; // of the alert; empty: no alert, the capture runs
    const char* firstButton;
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, refusesEveryStateButGrantedWithItsAlert) {
    const GateCase c = GetParam();
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    // Clears what the fixture's probe held before, so that only the row's values decide the
    // outcome.
    app.probe->reset();
    app.probe->probe = c.probe;
    app.probe->display = c.display;
    app.probe->preflight = c.preflight;
    app.probe->grantOnRequest = c.grantOnRequest;
    if (c.grantOnRequest) app.probe->probe = false;
    app.env->captures().captureFullscreen();
    app.settle();
    // The row without a message is the granted one: the capture has to run and no alert may
    // appear.
    if (!*c.message) {
        EXPECT_TRUE(app.desktop->alerts.empty());
        EXPECT_EQ(app.captures->requests.size(), 1u);
        return;
    }
    ASSERT_EQ(app.desktop->alerts.size(), 1u);
    EXPECT_EQ(text(app.desktop->alerts[0].message), c.message);
    EXPECT_EQ(text(app.desktop->alerts[0].buttons.front()), c.firstButton);
    // A relaunch is offered only where it helps: a grant the running copy does not have in force yet.
    EXPECT_EQ(app.desktop->alerts[0].buttons.contains("Relaunch Kestrapix"), c.preflight);
    // A refused command must not reach the capture service, and it must give the guard back, or no
    // later capture could start.
    EXPECT_TRUE(app.captures->requests.empty());
    EXPECT_FALSE(app.env->captures().isCapturing());
}

// The rows differ in the probe's answers. Only the last has preflight set while the probe fails,
// and only there does the alert lead with a relaunch; the other two refusals lead to the help
// page.
INSTANTIATE_TEST_SUITE_P(
    AppEnvironment, Gate,
    ::testing::Values(GateCase{"granted", true, true, false, false, "", ""},
                      GateCase{"undetermined, request declined", false, true, false, false,
                               "Kestrapix needs permission to record the screen", "Open Permissions Help"},
                      GateCase{"no X11 display", false, false, false, false, "Screen recording is turned off",
                               "Open Permissions Help"},
                      GateCase{"granted, not in force", false, true, true, false,
                               "Almost there \u2014 Kestrapix needs to restart", "Relaunch Kestrapix"}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in these names, so "granted, not in
        // force" becomes "granted__not_in_force". The cast matters because isalnum is undefined
        // for negative char values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A portal that never answers (the desktop's own dialog left open) has refused nothing: each try says what
// that dialog is, in the words of a Wayland desktop, and offers no relaunch.
TEST(AppEnvironment, aPortalThatNeverAnswersIsWaitedForAndNeverTakenForARefusal) {
    test::PortalBus bus;
    // Without an answer the portal stays silent, and the 200 ms given to the portal object below
    // bound the wait.
    bus.screenshot->answer.reset();
    auto portal = std::make_shared<ScreenshotPortal>(bus.client(), std::chrono::milliseconds(200));
    PermissionHost host;
    host.buildVersion = [] { return QStringLiteral("7"); };
    PermissionBroker broker(std::make_unique<PortalPermissionProbe>(portal),
                            std::make_shared<InMemoryMarkerStore>(), host);
    test::FakeDesktop desktop;
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(kp::waitFor(PermissionPresenter::ensureScreenRecording(broker, desktop, {})));
        // Running out of time must leave the state undetermined. Were it stored as a refusal, the
        // second round would show a different alert.
        EXPECT_EQ(broker.screenRecording(), PermissionState::notDetermined);
        // The desktop collects its alerts, so their number equals the number of tries: each try
        // shows exactly one.
        ASSERT_EQ(desktop.alerts.size(), attempt);
        const Alert& alert = desktop.alerts.back();
        EXPECT_EQ(text(alert.message), "Kestrapix is waiting for the desktop's permission");
        EXPECT_TRUE(alert.informativeText.contains("dialog")) << text(alert.informativeText);
        // These words would fit a missing X display or a denial, and neither is the case here.
        for (const char* word : {"X11", "X server", "refused"})
            EXPECT_FALSE(alert.informativeText.contains(word)) << word;
        EXPECT_FALSE(alert.buttons.contains("Relaunch Kestrapix"));
    }
}

TEST(AppEnvironment, theDesktopIsAskedOnceThenOnlyTheAlertFollows) {
    AppFixture app;
    app.probe->reset();
    app.probe->probe = false;
    app.env->captures().captureFullscreen();
    app.settle();
    app.env->captures().captureFullscreen();
    app.settle();
    // Two commands, one request, two alerts: the second command skips the request and goes
    // straight to the alert.
    EXPECT_EQ(app.probe->requests, 1);
    EXPECT_EQ(app.desktop->alerts.size(), 2u);
    EXPECT_TRUE(app.captures->requests.empty());
}

TEST(AppEnvironment, alertButtonsOpenTheHelpPageOrRelaunch) {
    AppFixture app;
    app.probe->reset();
    app.probe->probe = false;
    app.probe->preflight = true; // granted but not in force: relaunch first
    // The buttons to press, by index, one for each alert: the first alert gets button 0, which
    // relaunches, the second gets button 1, which opens the help page.
    app.desktop->answers = {0, 1};
    app.env->captures().captureFullscreen();
    app.settle();
    // The fixture only counts the relaunch, so the same environment can go on to the second alert.
    EXPECT_EQ(app.relaunches, 1);
    app.env->captures().captureFullscreen();
    app.settle();
    ASSERT_EQ(app.openedURLs.size(), 1u);
    // The fragment is checked because the help has to open at the section on reading the screen,
    // not just at its start.
    EXPECT_EQ(text(app.openedURLs[0].fragment()), "reading-the-screen");
}

// ---- capture errors
// ----------------------------------------------------------------------------------------------

TEST(AppEnvironment, captureErrorsFlashOrAskForThePermissionAndACancelEndsQuietly) {
    // Each scripted result is queued just before the command that is to receive it, so the three
    // errors pass through one environment in turn.
    AppFixture app;
    // Ended by the user in a dialog of the desktop's.
    app.captures->script.push_back(std::unexpected(CaptureError::cancelled()));
    app.env->captures().captureActiveWindow();
    app.settle();
    // A cancel is the user's own choice, so it leaves neither a title nor an alert, but the guard
    // still has to open.
    EXPECT_TRUE(app.env->statusItem()->title().isEmpty());
    EXPECT_TRUE(app.desktop->alerts.empty());
    EXPECT_FALSE(app.env->captures().isCapturing());

    app.captures->script.push_back(std::unexpected(CaptureError::windowNotFound()));
    app.env->captures().captureActiveWindow();
    app.settle();
    // An ordinary failure is shown on the status item, with the error's own message as the
    // tooltip, and raises no alert.
    EXPECT_EQ(text(app.env->statusItem()->title()), " Screenshot failed");
    EXPECT_EQ(text(app.env->statusItem()->toolTip()), text(CaptureError::windowNotFound().message()));
    EXPECT_TRUE(app.desktop->alerts.empty());

    // The probe reports a grant here, so the command passes the gate and the denial comes from the
    // capture itself. That calls for an alert rather than a flash.
    app.captures->script.push_back(std::unexpected(CaptureError::permissionDenied()));
    app.env->captures().captureFullscreen();
    app.settle();
    ASSERT_EQ(app.desktop->alerts.size(), 1u);
    EXPECT_EQ(text(app.desktop->alerts[0].message), "Screen recording permission is needed");
    // The grant is in force: a relaunch would change nothing, so none is offered.
    EXPECT_EQ(app.desktop->alerts[0].buttons, (QStringList{"Open Permissions Help", "Later"}));
    EXPECT_FALSE(app.env->captures().isCapturing());
}

// ---- confirmation
// ----------------------------------------------------------------------------------------------

TEST(AppEnvironment, aNewerFlashRestartsTheResetAndTheTooltipReturnsToRest) {
    using namespace std::chrono_literals;
    // A flash resets after 300 ms here, short enough to be waited for.
    AppFixture app(300ms);
    StatusItem* item = app.env->statusItem();
    app.env->confirmations().announce("First", "one");
    // The condition is never true, so this simply runs the event loop for 150 ms.
    app.spinUntil([] { return false; }, 150);
    app.env->confirmations().announce("Second", "two");
    app.spinUntil([] { return false; }, 200);
    // About 350 ms after the first flash and 200 ms after the second. A first timer left running
    // would have cleared the title at 300 ms; the restarted one is not due until about 450 ms.
    EXPECT_EQ(text(item->title()), " Second"); // the first reset did not happen
    ASSERT_TRUE(app.spinUntil([&] { return item->title().isEmpty(); }));
    EXPECT_FALSE(item->isTinted());
    EXPECT_EQ(text(item->toolTip()), "Kestrapix");
}

TEST(AppEnvironment, withoutConfirmationNothingFlashesButTheFileIsRemembered) {
    AppFixture app;
    // The style silences the display only. The announcement still has to be made, because it
    // carries the file to remember.
    app.settings().setValue(Settings::confirmation, ConfirmationStyle::none);
    app.env->confirmations().announce("Saved", "a.png", QStringLiteral("/x/a.png"));
    EXPECT_TRUE(app.env->statusItem()->title().isEmpty());
    EXPECT_EQ(text(app.env->statusItem()->toolTip()), "Kestrapix");
    EXPECT_EQ(app.env->confirmations().lastReceiptURL(), QStringLiteral("/x/a.png"));
    // An announcement without a file clears the remembered one, so the last receipt never points
    // to an older capture.
    app.env->confirmations().announce("Captured", "copied");
    EXPECT_FALSE(app.env->confirmations().lastReceiptURL());
}

// An empty version becomes 0.0.0 and an empty build number becomes 0, so the text keeps its form.
TEST(AppEnvironment, versionFillsMissingParts) {
    EXPECT_EQ(text(AppEnvironment::versionString("1.4", "27")), "1.4 (27)");
    EXPECT_EQ(text(AppEnvironment::versionString("", "")), "0.0.0 (0)");
}

// ---- hot keys
// ------------------------------------------------------------------------------------------------------

TEST(AppEnvironment, hotKeysRunTheirCommands) {
    AppFixture app;
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    struct Case {
        HotKeyID id;
        CaptureMode mode;
    };
    // The delayed capture and the repeat of an area have tests of their own.
    for (const Case& c : {Case{HotKeyID::captureFullscreen, FullscreenCapture{}},
                          Case{HotKeyID::captureWindow, ActiveWindowCapture{}}}) {
        // The service keeps its requests from round to round; without clearing them the second key
        // would find two.
        app.captures->requests.clear();
        // Dispatches by registration ID directly, so the test needs no real key press.
        app.env->hotKeys().dispatch(HotKeyIDs::registrationID(c.id));
        app.settle();
        ASSERT_EQ(app.captures->requests.size(), 1u) << HotKeyIDs::rawValue(c.id);
        EXPECT_EQ(app.captures->requests[0].mode, c.mode);
    }
    (void)app.env->areaSelection();
    // No area has been selected yet, as the selector has no answer set, so the repeat has to ask
    // for one just as the area key does.
    for (HotKeyID id : {HotKeyID::captureArea, HotKeyID::captureRepeat}) {
        // The count of calls runs on across the loop, so each key is measured against the value
        // before it.
        const int before = app.area->calls;
        app.env->hotKeys().dispatch(HotKeyIDs::registrationID(id));
        app.settle();
        EXPECT_EQ(app.area->calls, before + 1);
    }
}

} // namespace
} // namespace kp
