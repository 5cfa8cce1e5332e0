// The scrolling capture as the application runs it: over a simulated scrolled page, a virtual clock and the
// fake desktop, through the real controller, stitcher, editor hand-off and long-capture writer.
#include "../KPCapture/VirtualClock.h"
#include "../KPStitch/SyntheticPage.h"
#include "AppTesting.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorWindowController.h"
#include "Kestrapix/StatusPanel.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>

#include <csignal>
#include <deque>
#include <sys/resource.h>

namespace kp {
namespace {

using test::AppFixture;

// Turns a QString into a std::string, a type that gtest compares and prints as readable text when
// an expectation fails.
std::string text(const QString& s) {
    return s.toStdString();
}

// A page in a window: the capture service shows the viewport at the scroll position, which the scroll
// driver moves by 60 rows a wheel click.
struct Page {
    // The whole page as one tall image. Tests compare stitched results with rows of it, and one
    // test swaps it in the middle of a run. A replacement has to keep the same size, or `position`
    // could point past its end.
    QImage content;
    int viewport = 600;
    int position = 0;
    // Cuts the visible window out of the page. QImage::copy fills whatever lies outside the source
    // with transparent pixels, so this shows page rows alone as long as `position` stays within
    // the range that moveBy keeps.
    QImage view() const { return content.copy(0, position, content.width(), viewport); }
    // Stops at both ends as a real window does: with 3000 rows and a viewport of 600, `position`
    // runs from 0 to 2400 and further wheel clicks change nothing. The content must be at least as
    // tall as the viewport, because std::clamp needs its lower bound not to exceed the upper one.
    void moveBy(int rows) { position = std::clamp(position + rows, 0, content.height() - viewport); }
};

// Stands in for the screen: whatever area the request names, the answer is the page's viewport at
// its present scroll position. It keeps a reference to the page, so a move made by the driver or
// by a test's hook shows in the next frame.
struct PageCapture final : CaptureService {
    explicit PageCapture(Page& page) : page(page) {}
    Task<CaptureOutcome> capture(CaptureRequest) override {
        ++captures;
        // The hook runs after the count goes up and before the view is taken. A page moved inside
        // the hook for capture 3 is therefore already at its new position in frame 3.
        if (beforeCapture) beforeCapture(captures);
        co_return CaptureResult(
            RasterImage(page.view(), PixelScale::x1),
            CaptureProvenance(QDateTime(), std::nullopt, PixelScale::x1, {}, std::nullopt, false));
    }
    Page& page;
    int captures = 0;
    std::function<void(int)> beforeCapture; // with the number of this capture, from 1
};

// Stands in for the wheel and for the desktop's input permission. A gesture moves the shared Page,
// which PageCapture then shows, and is recorded so that tests can check how often and which way
// the wheel turned.
struct PageDriver final : ScrollDriver {
    explicit PageDriver(Page& page) : page(page) {}
    void scroll(std::int64_t deltaY, ScreenPoint, Target, Granularity, std::int64_t steps,
                double pointsPerClick) override {
        // A request for no movement or no steps is left out of `gestures` and `deltas`, so the
        // counts that tests compare hold real wheel turns alone.
        if (deltaY == 0 || steps < 1) return;
        ++gestures;
        deltas.push_back(deltaY);
        const auto n = static_cast<int>(clicks(deltaY, pointsPerClick));
        // The direction comes from the sign of deltaY and the distance from the click count: three
        // clicks with a positive delta move the view 180 rows down the page. With `moves` off the
        // gesture is still counted, which imitates a window that takes the wheel input and stays
        // where it is.
        if (moves) page.moveBy((deltaY > 0 ? 1 : -1) * n * 60);
        // Called once the page has moved, so a hook that closes the panel or swaps the content
        // acts between this gesture and the next frame.
        if (afterGesture) afterGesture(gestures);
    }
    // Input needs an open session in the inSession case alone. For the other kinds of access this
    // answers true, so a test tells them apart through access().
    bool canPost() override { return access_ != Access::inSession || sessionOpen; }
    std::optional<ScreenPoint> pointerLocation() override { return ScreenPoint(5, 5); }
    void warpPointer(ScreenPoint) override {}
    Access access() override { return access_; }
    // Answers at once, with no suspension. The session opens for `allowed`; both `refused` and
    // `failed` return false, and wasRefused() is what separates those two for the caller.
    Task<bool> openSession(CancellationToken) override {
        ++opened;
        sessionOpen = sessionAnswer == SessionAnswer::allowed;
        co_return sessionOpen;
    }
    // Counts each call, even when no session is open, so a test notices a close that has no
    // matching open as well as one that is missing.
    void closeSession() override {
        ++closed;
        sessionOpen = false;
    }
    bool wasRefused() override { return sessionAnswer == SessionAnswer::refused; }
    Page& page;
    // Where input is had only in a session, what the desktop answers when one is opened.
    Access access_ = Access::always;
    enum class SessionAnswer { allowed, refused, failed } sessionAnswer = SessionAnswer::allowed;
    bool sessionOpen = false;
    int opened = 0, closed = 0;
    int gestures = 0;
    bool moves = true; // false: the window ignores wheel input
    std::vector<std::int64_t> deltas;
    std::function<void(int)> afterGesture;
};

// Names the same window as the owner of every point, so the place of the selected area has no
// bearing on which window a run believes it is scrolling.
struct PageOwner final : WindowLocator {
    std::optional<Owner> windowOwner(ScreenPoint) override {
        return Owner{QStringLiteral("Long Page"), 4242, 77};
    }
};

// Draws a page from a fixed seed, so equal sizes give equal pixels in each run. A page built with
// another seed serves as different content in the test where frames stop lining up.
QImage pageImage(int width, int height) {
    test::PageOptions options;
    options.width = width;
    options.contentHeight = height;
    options.seed = 11;
    return test::SyntheticPage(options).content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The row where two images first differ; -1 when they are the same.
int firstDifferentRow(const QImage& a, const QImage& b) {
    // Images of different size count as different from row 0. Two empty images have equal sizes
    // and no rows, so they compare as the same; the tests therefore check the height before they
    // rely on a -1 from here.
    if (a.size() != b.size()) return 0;
    // Both sides are brought to one format of four bytes a pixel, so that memcmp compares colours
    // and not storage layouts. Only width * 4 bytes of each row are compared, which keeps any
    // padding at the end of a scan line out of the result.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888),
                 y = b.convertToFormat(QImage::Format_RGBA8888);
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), std::size_t(x.width()) * 4) != 0)
            return row;
    return -1;
}

// The environment over one simulated page, with the input permission as `trusted` says.
struct Rig {
    // Builds the page, then the application with its capture, scrolling, window lookup and clock
    // replaced by the fakes above. The default is a 480 by 600 area with the permission granted;
    // tests of the permission pass false for `trusted`.
    explicit Rig(int pageHeight, int viewport = 600, int width = 480, bool trusted = true)
        : page{pageImage(width, pageHeight), viewport},
          app(std::chrono::milliseconds(2500), QStringLiteral("/opt/kestrapix/bin/kestrapix"), {},
              [this](AppServices& services) {
                  // The services take ownership of the fakes, and the rig keeps plain pointers to
                  // them for setting hooks and reading counts. Those pointers are good for as long
                  // as the application holds its services.
                  auto service = std::make_unique<PageCapture>(page);
                  capture = service.get();
                  services.captureService = std::move(service);
                  auto scrollDriver = std::make_unique<PageDriver>(page);
                  driver = scrollDriver.get();
                  services.scrollDriver = std::move(scrollDriver);
                  services.windowLocator = std::make_unique<PageOwner>();
                  services.clock = &clock;
              }) {
        app.captures = nullptr; // replaced by the page
        app.probe->trusted = trusted;
        (void)app.env->areaSelection();
        // A selection is ready from the start, as large as the viewport, so a test that says
        // nothing about the area gets one covering the whole visible page.
        select(ScreenRect(ScreenPoint(100, 100), ScreenSize(width, viewport)));
    }
    // Sets what the area selector will answer, with a picture of the page as it stands at this
    // moment. Changing the selection leaves the page's viewport alone, so frames keep their size
    // even when a smaller rectangle is chosen.
    void select(ScreenRect rect) {
        app.area->answer = std::optional(AreaSelectionController::Selection(
            rect, RasterImage(page.view(), PixelScale::x1), 1, PixelScale::x1));
    }
    // Starts the command and turns the event loop until the capture is over. The assertion returns
    // from this function alone, so after a timeout the test body carries on and its own checks
    // fail too.
    void run() {
        app.env->scrolling().captureScrolling();
        ASSERT_TRUE(app.spinUntil([this] { return !app.env->captures().isCapturing(); }, 60000));
    }
    // The image of the one editor open.
    QImage editorImage() {
        // With no editor open, or more than one, the result is an empty image of height 0. Tests
        // use that both to catch an unexpected number of editors and to expect that nothing was
        // delivered.
        const auto editors = app.env->windows().openEditors();
        if (editors.size() != 1) return {};
        return editors.front()->parts().store().raster().qImage();
    }
    // The texts of the notification as the status item shows them. The expected titles in the
    // tests begin with a space, which is part of the title and must be kept when one is edited.
    QString flashTitle() const { return app.env->statusItem()->title(); }
    QString flashBody() const { return app.env->statusItem()->toolTip(); }

    Page page;
    PageCapture* capture = nullptr;
    PageDriver* driver = nullptr;
    test::VirtualClock clock;
    // Declared last on purpose: the constructor's lambda uses `page` and `clock` and fills
    // `capture` and `driver`, and members are initialised in the order of declaration. Placed
    // earlier, the null initialisers would wipe the pointers just stored. It is also destroyed
    // first, while the page and clock that its services refer to still exist.
    AppFixture app;
};

// The question put to the user when the permission is missing. The tests answer by button index in
// this order: 0 scrolls by hand, 1 lets the application scroll, 2 cancels. Reordering the buttons
// would change what each of those answers means.
const Alert modeAlert{
    QStringLiteral("How should the page be scrolled?"),
    QStringLiteral(
        "Kestrapix captures a page taller than the screen by joining frames together as the page "
        "scrolls.\n\nIt can scroll the window for you, which the X server allows through its XTEST "
        "extension — used only while a capture is running, and only on the window you pick. Or you "
        "can scroll yourself and it will watch, which needs no permission."),
    {QStringLiteral("I'll Scroll It Myself"), QStringLiteral("Let Kestrapix Scroll"),
     QStringLiteral("Cancel")}};

// The default screenshots folder, Pictures/Screenshots, inside a home folder of the test's own.
class PrivateHome {
public:
    // Points HOME at a folder inside the fixture's temporary directory and clears the chosen
    // screenshots folder, so the default under HOME applies. HOME belongs to the whole process, so
    // create this before anything asks for the folder; the destructor puts the old value back for
    // the tests that follow.
    explicit PrivateHome(AppFixture& app)
        : saved_(qgetenv("HOME")), home_(app.dir.filePath(QStringLiteral("home"))) {
        QDir().mkpath(home_);
        qputenv("HOME", home_.toLocal8Bit());
        app.settings().setValue(Settings::screenshotFolder, Settings::Folder(std::nullopt));
    }
    ~PrivateHome() { qputenv("HOME", saved_); }
    // A copy would restore HOME when it goes out of scope, while the first object still counts on
    // its private folder.
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
    // Gives the path without creating it. Just the home folder itself is made, so a test can see
    // whether the capture creates the folders below it, or can put a file in their place.
    [[nodiscard]] QString pictures() const { return home_ + QStringLiteral("/Pictures"); }
    [[nodiscard]] QString screenshots() const { return pictures() + QStringLiteral("/Screenshots"); }

private:
    QByteArray saved_;
    QString home_;
};

} // namespace

TEST(ScrollingFlow, withThePermissionTheAutomaticRunStitchesThePageIntoTheEditor) {
    Rig rig(3000);
    // A shorter result goes to the editor whatever the setting asks for.
    rig.app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);
    QStringList titles, labels;
    // Looks at the panel after each gesture, since it exists only while the command runs. An
    // ASSERT inside the lambda leaves the lambda and not the test, which is why the lists are
    // checked again after the run.
    rig.driver->afterGesture = [&](int) {
        ASSERT_NE(rig.app.env->scrolling().statusPanel(), nullptr);
        titles << rig.app.env->scrolling().statusPanel()->window()->windowTitle();
        labels << rig.app.env->scrolling().statusPanel()->label()->text();
        EXPECT_TRUE(rig.app.env->scrolling().statusPanel()->window()->isVisible());
    };
    rig.run();

    EXPECT_TRUE(rig.app.desktop->alerts.empty());
    const QImage stitched = rig.editorImage();
    ASSERT_EQ(stitched.height(), 3000);
    EXPECT_EQ(firstDifferentRow(stitched, rig.page.content), -1);
    EXPECT_EQ(rig.app.env->scrolling().statusPanel(), nullptr);
    // The setting asks for saving without an editor, yet the folder has to stay empty: this result
    // went to the editor alone.
    EXPECT_TRUE(QDir(rig.app.folder()).entryList(QDir::Files).isEmpty());
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.front(), QStringLiteral("Scrolling capture"));
    // Progress: "<frames> frames · <rows> px", the frames counting up to the last one.
    const QRegularExpression progress(QStringLiteral("^(\\d+) frames · (\\d+) px$"));
    int lastFrames = 0;
    for (const QString& label : labels) {
        const auto match = progress.match(label);
        // Labels that are not progress reports, such as one shown before the first count, are
        // passed over. The rest must rise strictly, so a report repeated with the same frame count
        // fails as well.
        if (!match.hasMatch()) continue;
        EXPECT_GT(match.captured(1).toInt(), lastFrames) << text(label);
        lastFrames = match.captured(1).toInt();
    }
    // Even without overlap, 3000 rows take five views of 600, so a lower count would mean that the
    // progress had stopped being reported along the way.
    EXPECT_GE(lastFrames, 5);
}

TEST(ScrollingFlow, theModeChoiceAndItsBranches) {
    {
        SCOPED_TRACE("Cancel ends before the area is asked for");
        // The last argument withholds the permission, and that is what brings up the mode question
        // in this test's three branches.
        Rig rig(3000, 600, 480, false);
        rig.app.desktop->answers = {2};
        rig.run();
        ASSERT_EQ(rig.app.desktop->alerts.size(), 1u);
        EXPECT_EQ(rig.app.desktop->alerts[0], modeAlert);
        EXPECT_EQ(rig.app.area->calls, 0);
        EXPECT_EQ(rig.app.env->windows().openEditorCount(), 0u);
    }
    {
        SCOPED_TRACE("scrolling by hand: the Done button ends the run with the frames so far");
        Rig rig(3000, 600, 480, false);
        rig.app.desktop->answers = {0};
        QString title, label, button;
        rig.capture->beforeCapture = [&](int n) {
            // Moves the page at captures 3, 6 and 9, by 300 rows in all, and leaves it still in
            // between. The last view ends at row 300 + 600 = 900, the height expected below. Done
            // is clicked at capture 14, when several frames have already shown the final position.
            if (n % 3 == 0 && n < 12) rig.page.moveBy(100);
            if (n == 2) {
                StatusPanel* panel = rig.app.env->scrolling().statusPanel();
                ASSERT_NE(panel, nullptr);
                title = panel->window()->windowTitle();
                label = panel->label()->text();
                button = panel->button()->text();
            }
            if (n == 14) rig.app.env->scrolling().statusPanel()->button()->click();
        };
        rig.run();
        EXPECT_EQ(rig.driver->gestures, 0);
        EXPECT_EQ(text(title), "Scroll the page yourself");
        EXPECT_EQ(text(label), "Scroll the window · click Done when finished");
        EXPECT_EQ(text(button), "Done");
        const QImage stitched = rig.editorImage();
        ASSERT_EQ(stitched.height(), 900);
        EXPECT_EQ(firstDifferentRow(stitched, rig.page.content.copy(0, 0, 480, 900)), -1);
    }
    {
        SCOPED_TRACE("letting Kestrapix scroll: the help page opens and the grant is awaited");
        Rig rig(3000, 600, 480, false);
        rig.app.desktop->answers = {1};
        QString waitingTitle;
        // The function is asked with the number of the permission check. Check 4 falls inside the
        // wait, so the panel's title can be read there; from check 5 on the permission is granted
        // and the run must go on by itself to the full 3000 rows.
        rig.app.probe->trustedAt = [&](int check) {
            if (check == 4 && rig.app.env->scrolling().statusPanel())
                waitingTitle = rig.app.env->scrolling().statusPanel()->window()->windowTitle();
            return check >= 5;
        };
        rig.run();
        EXPECT_EQ(rig.app.desktop->alerts.size(), 1u);
        EXPECT_EQ(text(waitingTitle), "Waiting for permission");
        ASSERT_FALSE(rig.app.openedURLs.empty());
        EXPECT_TRUE(rig.app.openedURLs.back().toString().endsWith("#scrolling-other-windows"));
        EXPECT_EQ(rig.editorImage().height(), 3000);
    }
}

// A desktop that gives no input at all is scrolled by hand at once; one that gives it in a session asks in
// its own dialog in place of the mode question, and its answer picks the mode.
TEST(ScrollingFlow, theDesktopsOwnAnswerPicksTheModeWhereInputComesInSessions) {
    const Alert denied{
        QStringLiteral("The desktop denied Kestrapix control of the pointer"),
        QStringLiteral("Kestrapix scrolls other windows through the desktop's remote control of "
                       "the pointer, which was denied, or withdrawn since it was allowed. The "
                       "next scrolling capture asks again.\n\nYou can scroll the page yourself "
                       "instead while Kestrapix watches."),
        {QStringLiteral("I'll Scroll It Myself"), QStringLiteral("Cancel")},
        1};
    using Answer = PageDriver::SessionAnswer;
    // One row for each way the desktop can answer. `alertAnswers` feeds the denial alert, where 0
    // is scrolling by hand and 1 is Cancel. When both `automatic` and `byHand` are false, the
    // command ends with nothing captured.
    struct Case {
        const char* name;
        ScrollDriver::Access access;
        Answer answer;
        std::deque<int> alertAnswers;
        bool alertShown, automatic, byHand;
    };
    const Case cases[] = {
        {"no input at all: by hand, unasked",
         ScrollDriver::Access::never,
         Answer::failed,
         {},
         false,
         false,
         true},
        {"a session allowed: automatic, unasked",
         ScrollDriver::Access::inSession,
         Answer::allowed,
         {},
         false,
         true,
         false},
        {"a session refused: told as denied, then by hand",
         ScrollDriver::Access::inSession,
         Answer::refused,
         {0},
         true,
         false,
         true},
        {"a session refused and the alert cancelled",
         ScrollDriver::Access::inSession,
         Answer::refused,
         {1},
         true,
         false,
         false},
        {"a portal that failed: by hand",
         ScrollDriver::Access::inSession,
         Answer::failed,
         {},
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The permission is withheld here as well, yet the mode question must not appear: with
        // these kinds of access the only alert allowed is the denial, and the count of alerts
        // below would give away another one.
        Rig rig(1200, 600, 480, false);
        rig.driver->access_ = c.access;
        rig.driver->sessionAnswer = c.answer;
        rig.app.desktop->answers = c.alertAnswers;
        // By hand, the page is scrolled to its end in three moves, then Done is clicked.
        int handCaptures = 0;
        rig.capture->beforeCapture = [&](int) {
            StatusPanel* panel = rig.app.env->scrolling().statusPanel();
            // The hook fires in automatic runs too. Checking the panel's title keeps the hand
            // scrolling out of them, and leaves handCaptures at 0 as the sign that the manual mode
            // never started.
            if (!panel || panel->window()->windowTitle() != "Scroll the page yourself") return;
            ++handCaptures;
            // Three moves of 200 rows, at hand captures 3, 6 and 9, take the 600 row view from the
            // top to the end of the 1200 row page, so both modes deliver the same height.
            if (handCaptures % 3 == 0 && handCaptures < 12) rig.page.moveBy(200);
            if (handCaptures == 15) panel->button()->click();
        };
        rig.run();
        ASSERT_EQ(rig.app.desktop->alerts.size(), c.alertShown ? 1u : 0u);
        if (c.alertShown) {
            EXPECT_EQ(rig.app.desktop->alerts[0], denied);
        }
        EXPECT_EQ(rig.driver->opened, c.access == ScrollDriver::Access::inSession ? 1 : 0);
        EXPECT_EQ(rig.driver->gestures > 0, c.automatic);
        // A session opened for the run ends with it.
        EXPECT_EQ(rig.driver->closed, c.automatic ? 1 : 0);
        EXPECT_EQ(handCaptures > 0, c.byHand);
        // The cancelled case opens no editor, and editorImage() then returns an empty image, whose
        // height of 0 is what is expected.
        EXPECT_EQ(rig.editorImage().height(), c.automatic || c.byHand ? 1200 : 0);
    }
}

TEST(ScrollingFlow, theWaitForThePermission) {
    {
        SCOPED_TRACE("three minutes without it: the label changes after fifty polls, then the alert");
        Rig rig(3000, 600, 480, false);
        // The first answer, 1, lets the application scroll and so starts the wait; the second, 0,
        // picks "Open Permissions Help" in the alert that ends it.
        rig.app.desktop->answers = {1, 0};
        std::map<int, QString> labels;
        // Keeps the label seen at each check, under the check's number. Checks made before the
        // panel exists leave no entry, and answering false each time forces the wait to run out.
        rig.app.probe->trustedAt = [&](int check) {
            if (StatusPanel* panel = rig.app.env->scrolling().statusPanel())
                labels[check] = panel->label()->text();
            return false;
        };
        const auto started = rig.clock.now();
        const std::size_t helpBefore = rig.app.openedURLs.size();
        rig.run();
        // Measured on the virtual clock, so three minutes pass without being waited for and the
        // length can be compared exactly.
        EXPECT_EQ(rig.clock.now() - started, std::chrono::seconds(180));
        // Check 1 decides the mode and check 2 is the request; the wait's polls are checks 3 onwards.
        EXPECT_EQ(text(labels[3]), "Turn on the X server's XTEST extension…");
        // Check 3 is the first poll, so check 52 is the fiftieth and still has the first text,
        // while check 53 is the fifty-first and has the second. The pair pins the change to a
        // single poll.
        EXPECT_EQ(text(labels[52]), "Turn on the X server's XTEST extension…");
        EXPECT_EQ(text(labels[53]), "Still waiting — a relaunch may be needed.");
        EXPECT_EQ(text(labels.rbegin()->second), "Still waiting — a relaunch may be needed.");
        ASSERT_EQ(rig.app.desktop->alerts.size(), 2u);
        const Alert& timeout = rig.app.desktop->alerts[1];
        EXPECT_EQ(text(timeout.message), "Kestrapix still cannot post synthetic input");
        EXPECT_TRUE(
            timeout.informativeText.startsWith("Kestrapix scrolls other windows through the X server's "
                                               "XTEST extension"));
        EXPECT_EQ(timeout.buttons, (QStringList{"Open Permissions Help", "Relaunch", "Cancel"}));
        // "Open Permissions Help" opens the help page a second time; no capture follows.
        EXPECT_EQ(rig.app.openedURLs.size(), helpBefore + 2);
        EXPECT_EQ(rig.app.area->calls, 0);
        EXPECT_EQ(rig.app.env->scrolling().statusPanel(), nullptr);
    }
    {
        SCOPED_TRACE("Relaunch from the timeout alert");
        Rig rig(3000, 600, 480, false);
        // Answer 1 to the mode question starts the wait, and answer 1 to the timeout alert is its
        // second button, "Relaunch".
        rig.app.desktop->answers = {1, 1};
        rig.app.probe->trustedAt = [](int) { return false; };
        rig.run();
        EXPECT_EQ(rig.app.relaunches, 1);
    }
    {
        SCOPED_TRACE("Cancel in the waiting panel ends the command without the alert");
        Rig rig(3000, 600, 480, false);
        rig.app.desktop->answers = {1};
        rig.app.probe->trustedAt = [&](int check) {
            // The click comes from inside a permission check, in the middle of the wait. That
            // check still answers false, and the total of 10 below shows that no further check
            // follows the cancellation.
            if (check == 10) rig.app.env->scrolling().statusPanel()->button()->click();
            return false;
        };
        rig.run();
        EXPECT_EQ(rig.app.desktop->alerts.size(), 1u);
        EXPECT_EQ(rig.app.probe->trustChecks, 10);
        EXPECT_EQ(rig.app.area->calls, 0);
    }
}

TEST(ScrollingFlow, anyOtherInstalledCopyIsWarnedAbout) {
    struct Case {
        int copies;
        std::deque<int> answers;
        bool warned, revealed, waited;
    };
    // The first answer in each row, 1, lets the application scroll. The second goes to the warning
    // about copies, whose buttons are 0 "Show Me", 1 "Continue Anyway" and 2 "Cancel". With no
    // copies there is no warning, so one answer is enough.
    const Case cases[] = {
        {0, {1}, false, false, true},
        {1, {1, 1}, true, false, true},  // "Continue Anyway"
        {2, {1, 0}, true, true, false},  // "Show Me"
        {1, {1, 2}, true, false, false}, // "Cancel"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.copies << " copies, answers " << c.answers.back());
        Rig rig(3000, 600, 480, false);
        QTemporaryDir entries;
        QStringList programs;
        for (int i = 0; i < c.copies; ++i) {
            // Each copy gets a folder of its own, because the programs share one file name:
            // copy0/kestrapix, copy1/kestrapix.
            const QString program = entries.filePath(QStringLiteral("copy%1/kestrapix").arg(i));
            QDir().mkpath(QFileInfo(program).path());
            QFile executable(program);
            ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
            executable.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile entry(entries.filePath(QStringLiteral("dev.kestrapix.Kestrapix-%1.desktop").arg(i)));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            // arg() replaces %1 with the path and leaves %u alone, which in a desktop entry's Exec
            // line marks where a URL goes. The warning is expected to list the path without it.
            // The QFile closes at the end of the loop pass, so the entry is on disk before the
            // run.
            entry.write(QStringLiteral("[Desktop Entry]\nExec=%1 %u\n").arg(program).toUtf8());
            programs << program;
        }
        rig.app.applicationFolders = {entries.path()};
        rig.app.desktop->answers = c.answers;
        // Check 3 is the first poll of the wait, so a case that gets as far as waiting is granted
        // the permission straight away and ends with an editor open.
        rig.app.probe->trustedAt = [](int check) { return check >= 3; };
        rig.run();
        ASSERT_EQ(rig.app.desktop->alerts.size(), c.warned ? 2u : 1u);
        if (c.warned) {
            const Alert& warning = rig.app.desktop->alerts[1];
            EXPECT_EQ(text(warning.message), "There is more than one copy of Kestrapix");
            QStringList lines;
            for (const QString& program : programs)
                lines << QStringLiteral("  • ") + program;
            EXPECT_TRUE(warning.informativeText.contains(QStringLiteral("Copies found:\n") +
                                                         lines.join(u'\n') + QStringLiteral("\n\n")))
                << text(warning.informativeText);
            EXPECT_EQ(warning.buttons, (QStringList{"Show Me", "Continue Anyway", "Cancel"}));
        }
        // "Show Me" must reveal each copy that was found, in the order they were made; the other
        // answers must reveal nothing.
        EXPECT_EQ(QStringList(rig.app.desktop->revealedFiles.begin(), rig.app.desktop->revealedFiles.end()),
                  c.revealed ? programs : QStringList());
        EXPECT_EQ(rig.app.env->windows().openEditorCount(), c.waited ? 1u : 0u);
    }
}

TEST(ScrollingFlow, cancelInTheAutomaticRunDeliversWhatWasStitched) {
    // The panel's button, or the panel closed through the window manager: the run ends either way.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "button");
        // 8000 rows are far more than eight gestures cover, so the run is still under way when the
        // hook ends it. A short page could finish by itself and the test would prove nothing about
        // cancelling.
        Rig rig(8000);
        rig.driver->afterGesture = [&](int gesture) {
            if (gesture != 8) return;
            if (closed)
                rig.app.env->scrolling().statusPanel()->window()->close();
            else
                rig.app.env->scrolling().statusPanel()->button()->click();
        };
        rig.run();
        EXPECT_TRUE(rig.app.desktop->alerts.empty());
        // The click lands during gesture 8, so one more gesture may already be on its way, but not
        // a second.
        EXPECT_LE(rig.driver->gestures, 9);
        const QImage stitched = rig.editorImage();
        ASSERT_GT(stitched.height(), 600);
        EXPECT_LT(stitched.height(), 8000);
        // The height depends on how far the run got, so the result is compared with just as many
        // rows from the top of the page. What was stitched must be exact although it is
        // incomplete.
        EXPECT_EQ(firstDifferentRow(stitched, rig.page.content.copy(0, 0, 480, stitched.height())), -1);
    }
}

TEST(ScrollingFlow, theAdvancedSettingsTakeEffect) {
    {
        SCOPED_TRACE("the maximum height");
        Rig rig(5000);
        rig.app.settings().setValue(Settings::scrollingMaxHeight, std::int64_t(1500));
        rig.run();
        const QImage stitched = rig.editorImage();
        // The height must equal the limit to the row: the last frame is cut to fit, and not kept
        // whole or dropped.
        ASSERT_EQ(stitched.height(), 1500);
        EXPECT_EQ(firstDifferentRow(stitched, rig.page.content.copy(0, 0, 480, 1500)), -1);
        EXPECT_EQ(text(rig.flashTitle()), " The page is incomplete");
        EXPECT_EQ(text(rig.flashBody()),
                  "The capture reached its limit of 1500 rows; the rest of the page was left out.");
    }
    // Gesture counts of the two runs, slowest speed at index 0 and fastest at index 1, compared
    // once both are done.
    int gesturesAtSpeed[2] = {};
    for (const std::int64_t speed : {1, 5}) {
        SCOPED_TRACE(speed);
        Rig rig(4000);
        rig.app.settings().setValue(Settings::scrollingSpeed, speed);
        QStringList labels;
        rig.driver->afterGesture = [&](int) {
            labels << rig.app.env->scrolling().statusPanel()->label()->text();
        };
        rig.run();
        const QImage stitched = rig.editorImage();
        ASSERT_EQ(stitched.height(), 4000);
        EXPECT_EQ(firstDifferentRow(stitched, rig.page.content), -1);
        gesturesAtSpeed[speed == 1 ? 0 : 1] = rig.driver->gestures;
        // The first report already counts the rows of the first frame.
        const auto first = labels.indexOf(QRegularExpression(QStringLiteral("\\d+ frames .*")));
        ASSERT_GE(first, 0);
        EXPECT_EQ(text(labels[first]), "2 frames · 600 px");
    }
    // Over the same 4000 rows, the slow setting has to need at least five gestures more than the
    // fast one. A difference of one or two could come from rounding at the end of the page.
    EXPECT_GT(gesturesAtSpeed[0], gesturesAtSpeed[1] + 4);
    {
        SCOPED_TRACE("the wheel direction swapped");
        Rig rig(3000);
        rig.app.settings().setValue(Settings::reverseScrollDirection, true);
        rig.run();
        EXPECT_EQ(rig.editorImage().height(), 3000);
        // The probe tries the page's start first: with the direction swapped, the wheel turns forward.
        ASSERT_FALSE(rig.driver->deltas.empty());
        // In PageDriver a positive delta moves down the page, so a first delta above zero shows
        // that the setting reached the wheel.
        EXPECT_GT(rig.driver->deltas.front(), 0);
    }
}

// The failure that advises scrolling by hand offers it, and it runs on the same area.
TEST(ScrollingFlow, aWindowThatWillNotScrollCanBeScrolledByHand) {
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        Rig rig(3000);
        // Gestures are still counted but the page stays put, so the automatic run sees the same
        // view again and again and has to give up with an alert.
        rig.driver->moves = false;
        rig.app.desktop->answers = {answer};
        int manualPolls = 0;
        rig.capture->beforeCapture = [&](int) {
            // The automatic attempt takes captures too, before the alert. They are left out by the
            // panel's title, so that manualPolls starts at the first capture of the run by hand.
            if (!rig.app.env->scrolling().statusPanel() ||
                rig.app.env->scrolling().statusPanel()->window()->windowTitle() != "Scroll the page yourself")
                return;
            ++manualPolls;
            // The same pattern as in the other run by hand: moves at polls 3, 6 and 9 add 300 rows
            // to the first 600, which makes 900.
            if (manualPolls % 3 == 0 && manualPolls < 12) rig.page.moveBy(100);
            if (manualPolls == 14) rig.app.env->scrolling().statusPanel()->button()->click();
        };
        rig.run();
        ASSERT_EQ(rig.app.desktop->alerts.size(), 1u);
        const Alert& alert = rig.app.desktop->alerts[0];
        EXPECT_EQ(text(alert.message), "The scrolling capture stopped");
        EXPECT_TRUE(alert.informativeText.contains("\"I'll scroll it myself\""))
            << text(alert.informativeText);
        EXPECT_EQ(alert.buttons,
                  (QStringList{QStringLiteral("I'll Scroll It Myself"), QStringLiteral("OK")}));
        // One request for an area in both cases: scrolling by hand after the failure reuses the
        // first selection and does not ask the user to draw it again.
        EXPECT_EQ(rig.app.area->calls, 1);
        if (answer == 0) {
            EXPECT_EQ(rig.editorImage().height(), 900);
        } else {
            EXPECT_EQ(manualPolls, 0);
            EXPECT_EQ(rig.app.env->windows().openEditorCount(), 0u);
        }
    }
}

TEST(ScrollingFlow, failuresAndCancelledSelectionsEndTheCommand) {
    {
        SCOPED_TRACE("an area too low to line frames up");
        Rig rig(3000);
        // Replaces the rig's area with one 150 rows high. The run is expected to refuse it with a
        // single OK button, with no offer to scroll by hand, since a low area would fail that way
        // as well.
        rig.select(ScreenRect(ScreenPoint(100, 100), ScreenSize(480, 150)));
        rig.run();
        ASSERT_EQ(rig.app.desktop->alerts.size(), 1u);
        EXPECT_EQ(
            rig.app.desktop->alerts[0],
            (Alert{QStringLiteral("The scrolling capture stopped"),
                   QStringLiteral("Choose a taller region — there is not enough overlap between frames to "
                                  "line them up."),
                   {QStringLiteral("OK")}}));
        EXPECT_EQ(rig.app.env->scrolling().statusPanel(), nullptr);
    }
    {
        SCOPED_TRACE("a cancelled selection shows nothing, and the next capture runs");
        Rig rig(3000);
        // An empty selection is what the selector gives when the user cancels. No frame may be
        // taken then and no alert shown.
        rig.app.area->answer = std::optional<AreaSelectionController::Selection>();
        rig.run();
        EXPECT_TRUE(rig.app.desktop->alerts.empty());
        EXPECT_EQ(rig.capture->captures, 0);
        // The same rig runs again, which shows that the cancelled command left nothing behind that
        // would block the next one.
        rig.select(ScreenRect(ScreenPoint(100, 100), ScreenSize(480, 600)));
        rig.run();
        EXPECT_EQ(rig.app.env->windows().openEditorCount(), 1u);
    }
    {
        SCOPED_TRACE("a second press while one runs does nothing");
        Rig rig(3000);
        // Keeps the area selection open, so the first command stays in progress while the others
        // are tried. Waiting for the call count to reach 1 makes sure that it really got there
        // before the second press.
        rig.app.area->hold = true;
        rig.app.env->scrolling().captureScrolling();
        rig.app.spinUntil([&] { return rig.app.area->calls == 1; });
        rig.app.env->scrolling().captureScrolling();
        // An ordinary area capture is tried too, because it uses the same selector and must also
        // be turned away while a scrolling capture runs.
        rig.app.env->captures().captureArea();
        // The condition is never true, so this simply turns the event loop for a while. A second
        // selection started by mistake would have its chance to show up in the count.
        rig.app.spinUntil([] { return false; }, 50);
        EXPECT_EQ(rig.app.area->calls, 1);
        EXPECT_TRUE(rig.app.env->captures().isCapturing());
    }
}

// Taller than an image can be: straight to a PNG file in the screenshots folder.
TEST(ScrollingFlow, aPageTallerThanAnImageIsWrittenToAFileOfItsOwn) {
    constexpr int rows = 70'000;
    // The narrow width keeps the tall page affordable: 70,000 rows of 96 pixels at four bytes each
    // come to about 27 MB.
    Rig rig(rows, 1000, 96);
    // Taller than the default maximum height of a capture.
    rig.app.settings().setValue(Settings::scrollingMaxHeight, std::int64_t(200'000));
    const PrivateHome home(rig.app);
    const QString folder = home.screenshots(); // missing until the capture makes it
    ASSERT_EQ(rig.app.settings().screenshotFolder(), folder);
    // A template without placeholders gives a fixed file name, which makes the result easy to find
    // and makes the second capture below collide with the first.
    rig.app.settings().setValue(Settings::filenameTemplate, QStringLiteral("long"));
    rig.run();

    EXPECT_EQ(rig.app.env->windows().openEditorCount(), 0u);
    // Hidden files are listed too, so a temporary file left beside the result would fail the
    // comparison.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files, QStringList{"long.png"});
    const QString written = QDir(folder).filePath("long.png");
    EXPECT_EQ(rig.app.env->confirmations().lastReceiptURL(), std::optional(written));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+ frames · 70000px tall$")).match(rig.flashBody()).hasMatch())
        << text(rig.flashBody());
    QImageReader reader(written);
    // Zero switches off Qt's limit on memory for a decoded image, so the size of the picture
    // cannot be the reason for a failed read.
    reader.setAllocationLimit(0);
    const QImage image = reader.read();
    ASSERT_EQ(image.height(), rows) << text(reader.errorString());
    EXPECT_EQ(firstDifferentRow(image, rig.page.content), -1);

    // A second one under the same name keeps the first.
    QFile first(written);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray before = first.readAll();
    // The first run left the page scrolled to its end. Back at the top, the second capture covers
    // the same rows and arrives at the same file name.
    rig.page.position = 0;
    rig.run();
    // entryList sorts by name, and '-' comes before '.', so the numbered file stands first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"long-2.png", "long.png"}));
    first.seek(0);
    EXPECT_EQ(first.readAll(), before);
    EXPECT_EQ(rig.app.env->confirmations().lastReceiptURL(),
              std::optional(QDir(folder).filePath("long-2.png")));
}

TEST(ScrollingFlow, aLongCaptureWithoutAFolderToWriteToSaysWhy) {
    constexpr int rows = 70'000;
    Rig rig(rows, 1000, 96);
    // Taller than the default maximum height of a capture.
    rig.app.settings().setValue(Settings::scrollingMaxHeight, std::int64_t(200'000));
    const PrivateHome home(rig.app);
    // PrivateHome has already made the home folder, so this file can be created in it. With a
    // plain file called Pictures, the Screenshots folder below it cannot be made, and the system's
    // reason is "Not a directory", the text expected at the end.
    QFile blocker(home.pictures()); // a file where the Pictures folder would be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.run();
    EXPECT_EQ(text(rig.flashTitle()), " Could not save");
    EXPECT_EQ(text(rig.flashBody()), "The screenshots folder could not be made: Not a directory");
    EXPECT_EQ(rig.app.env->confirmations().lastReceiptURL(), std::nullopt);
    EXPECT_EQ(rig.app.env->windows().openEditorCount(), 0u);
}

// A list of look-alike rows joins with notes for the log; what the user hears, in the notification and on
// the editor's line, is that the page is incomplete and why, and only when it is.
TEST(ScrollingFlow, theUserHearsFirstThatThePageIsIncompleteAndWhy) {
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "at the maximum height" : "the whole list");
        Rig rig(4000);
        test::PageOptions list;
        list.width = 480;
        list.contentHeight = 4000;
        // From the first row to the last the page repeats with a period of 40, so frames can seem
        // to line up at several offsets. A join that is off by one period would make the result 40
        // rows too long or too short, which the height check catches.
        list.repeatingFrom = 0;
        list.repeatingRows = 4000;
        list.repeatingPeriod = 40;
        // Swapped in after the rig is built but before the run. The size is the same as before, so
        // the scroll range and the selected area still fit.
        rig.page.content =
            test::SyntheticPage(list).content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (limited) rig.app.settings().setValue(Settings::scrollingMaxHeight, std::int64_t(1500));
        rig.run();
        const auto editors = rig.app.env->windows().openEditors();
        ASSERT_EQ(editors.size(), 1u);
        const QImage stitched = rig.editorImage();
        ASSERT_EQ(stitched.height(), limited ? 1500 : 4000);
        EXPECT_EQ(firstDifferentRow(stitched, rig.page.content.copy(0, 0, 480, stitched.height())), -1);
        // The editor's message line, read next to the notification: both have to name the limit
        // when the page was cut, and neither may complain when the whole list was joined.
        const QString failure = editors.front()->parts().messageBar().failure();
        if (limited) {
            EXPECT_EQ(text(rig.flashTitle()), " The page is incomplete");
            EXPECT_EQ(text(rig.flashBody()),
                      "The capture reached its limit of 1500 rows; the rest of the page was left out.");
            EXPECT_EQ(text(failure), "The page is incomplete. The capture reached its limit of 1500 rows.");
        } else {
            EXPECT_FALSE(rig.flashTitle().contains("warnings")) << text(rig.flashTitle());
            EXPECT_TRUE(failure.isEmpty()) << text(failure);
        }
        EXPECT_FALSE(rig.flashBody().contains(" 0 pixels")) << text(rig.flashBody());
    }
}

// The page changes under the capture (a link followed, a feed reloaded): what was stitched up to there
// opens, and the user is told why it ends early.
TEST(ScrollingFlow, aFrameThatNoLongerLinesUpEndsTheRunWithAWarning) {
    Rig rig(6000);
    // Keeps the first page for the comparison at the end. QImage shares its data implicitly, so
    // giving rig.page.content a new image does not touch this one.
    const QImage original = rig.page.content;
    // After gesture 6 the next frame comes from a page with another seed, at the same scroll
    // position and of the same size. Nothing in it matches the frame before, so the failure is in
    // joining and not in scrolling.
    rig.driver->afterGesture = [&](int gesture) {
        if (gesture != 6) return;
        test::PageOptions other;
        other.width = 480;
        other.contentHeight = 6000;
        other.seed = 99;
        rig.page.content =
            test::SyntheticPage(other).content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    };
    rig.run();
    EXPECT_TRUE(rig.app.desktop->alerts.empty());
    const QImage stitched = rig.editorImage();
    ASSERT_GT(stitched.height(), 600);
    EXPECT_LT(stitched.height(), 6000);
    EXPECT_EQ(text(rig.flashTitle()), " The page is incomplete");
    // Said in the user's words: what happened, not the stitcher's figures.
    EXPECT_EQ(text(rig.flashBody()), "Stopped early: The page changed or moved too far between two frames, "
                                     "so the next part could not be joined to the part before it.");
    // Compared with the first page over the full height of the result: a single row taken from the
    // second page would show up as a difference.
    EXPECT_EQ(firstDifferentRow(stitched, original.copy(0, 0, 480, stitched.height())), -1);
}

// The disk fills up while the page is being written: the partial file goes, and the writer says why.
TEST(ScrollingFlow, aLongCaptureThatFailsMidWriteLeavesNoFile) {
    constexpr int rows = 70'000;
    Rig rig(rows, 1000, 96);
    // Taller than the default maximum height of a capture.
    rig.app.settings().setValue(Settings::scrollingMaxHeight, std::int64_t(200'000));
    const PrivateHome home(rig.app);
    const QString folder = home.screenshots();
    // Once the status panel goes the run is over and every row is on the scratch file; from then on no
    // file may grow past 256 KiB, which the PNG passes early in its rows.
    struct FileSizeLimit final : QObject {
        rlimit saved{};
        void (*handler)(int) = nullptr;
        bool set = false;
        bool eventFilter(QObject*, QEvent* event) override {
            // `set` makes this happen once. A second Hide event would otherwise store the lowered
            // limit in `saved`, and the destructor could no longer restore the real one.
            if (event->type() == QEvent::Hide && !set) {
                ::getrlimit(RLIMIT_FSIZE, &saved);
                handler = std::signal(SIGXFSZ, SIG_IGN); // writes past the limit fail with EFBIG instead
                // Only the soft limit changes. The hard limit stays as it was, so an ordinary
                // process may raise the soft one again afterwards.
                rlimit lowered = saved;
                lowered.rlim_cur = 256 * 1024;
                set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
            }
            // Returning false lets the event go on to the window, which therefore hides as usual.
            return false;
        }
        ~FileSizeLimit() override {
            // If the limit was never lowered there is nothing to undo, and `saved` may still hold
            // zeros. Otherwise limit and signal handler go back, since both apply to the whole
            // process and would affect later tests.
            if (!set) return;
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    } limit;
    rig.driver->afterGesture = [&](int gesture) {
        // The panel does not exist before the run, so the filter is installed at the first
        // gesture, when its window is up.
        if (gesture == 1) rig.app.env->scrolling().statusPanel()->window()->installEventFilter(&limit);
    };
    rig.run();
    // Confirms that the limit was really in force. Without it, a failure to save could have some
    // other cause.
    ASSERT_TRUE(limit.set);
    EXPECT_EQ(text(rig.flashTitle()), " Could not save");
    EXPECT_EQ(text(rig.flashBody()), "File too large");
    // Neither the unfinished PNG nor a hidden temporary file may remain in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(rig.app.env->confirmations().lastReceiptURL(), std::nullopt);
}

TEST(StatusPanel, everyTextFitsWhole) {
    const QString texts[] = {
        QStringLiteral("Starting\u2026"),
        QStringLiteral("Scroll the window \u00B7 click Done when finished"),
        QStringLiteral("Turn on the X server's XTEST extension\u2026"),
        QStringLiteral("Still waiting \u2014 a relaunch may be needed."),
        QStringLiteral("Allow Kestrapix to control the pointer in the desktop's dialog\u2026"),
        QStringLiteral("120 frames \u00B7 199999 px"),
    };
    for (const QString& line : texts) {
        SCOPED_TRACE(text(line));
        // A new panel for each text, so that its size cannot carry over from a longer text shown
        // before.
        StatusPanel panel(QStringLiteral("Scroll the page yourself"), std::nullopt);
        panel.setText(line);
        const QLabel* label = panel.label();
        const QFontMetrics metrics(label->font());
        // On one line it fits the label's width, or the label wraps it into lines that fit its height.
        if (label->wordWrap()) {
            // The height of 10,000 is far more than needed, so the text wraps at the label's real
            // width alone and the result shows how many lines it takes.
            const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                      Qt::TextWordWrap | Qt::AlignCenter, line);
            EXPECT_LE(needed.height(), label->height());
            EXPECT_LE(needed.width(), label->width());
        } else {
            EXPECT_LE(metrics.horizontalAdvance(line), label->width());
        }
        const QRect inside = panel.window()->rect();
        EXPECT_TRUE(inside.contains(label->geometry()));
        EXPECT_TRUE(inside.contains(panel.button()->geometry()));
        // QRect::bottom() is the last row inside the rectangle, so a greater y means that the
        // button begins below the label without sharing a row.
        EXPECT_GT(panel.button()->y(), label->geometry().bottom());
    }
}

TEST(StatusPanel, neverSitsOverTheCapturedArea) {
    // Two displays side by side. The left one starts at row 30, so a placement that forgets the
    // display's own origin gives wrong numbers here.
    const QRect left(0, 30, 1920, 1050), right(1920, 0, 1920, 1080);
    const QSize size(300, 88);
    auto area = [](int x, int y, int w, int h) { return ScreenRect(ScreenPoint(x, y), ScreenSize(w, h)); };
    struct Case {
        const char* name;
        std::vector<QRect> screens;
        std::optional<ScreenRect> region;
        std::optional<QRect> expected;
    };
    // On the left display the panel is centred at x = (1920 - 300) / 2 = 810 and sits at y = 30 +
    // 32 = 62, or at the bottom at 1080 - 88 - 24 = 968. Beside an area ending at x = 1500 it
    // starts at 1518, centred on the area's height: 150 + 425 - 44 = 531. At the top it ends at
    // row 150, so an area starting at 150 is already too close.
    const Case cases[] = {
        {"no area: the top of the primary display", {left, right}, std::nullopt, QRect(810, 62, 300, 88)},
        {"an area well below the top", {left, right}, area(0, 200, 1920, 400), QRect(810, 62, 300, 88)},
        {"an area beside where the panel sits", {left, right}, area(0, 0, 400, 400), QRect(810, 62, 300, 88)},
        {"an area across the top", {left, right}, area(0, 0, 1920, 600), QRect(810, 968, 300, 88)},
        // From just under a tab strip to near the bottom: above and below are too narrow, beside it
        // there is nothing; the other display is free.
        {"an area over the lower part", {left, right}, area(0, 150, 1920, 850), QRect(2730, 32, 300, 88)},
        {"... and no other display", {left}, area(0, 150, 1920, 850), std::nullopt},
        {"an area over most of the width", {left}, area(100, 150, 1400, 850), QRect(1518, 531, 300, 88)},
        {"an area on the second display", {left, right}, area(2000, 0, 1800, 600), QRect(2730, 968, 300, 88)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `left` is passed as the primary display. An empty result means that no free place
        // exists, and is compared like any other expected value.
        EXPECT_EQ(StatusPanel::placement(c.screens, left, c.region, size), c.expected);
    }
}

} // namespace kp
