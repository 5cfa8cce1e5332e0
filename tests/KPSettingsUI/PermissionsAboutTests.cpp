// The Permissions and About panes over a fake bridge, and the one settings window.

#include "KPPersistence/SettingKeys.h"
#include "KPSettingsUI/AboutPane.h"
#include "KPSettingsUI/PermissionsPane.h"
#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "SettingsTesting.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>

namespace kp {
namespace {

using test::pumpUntil;

// The bridge belongs to the fixture, so it outlives the panes that the tests create as local
// variables. The About and window tests use this fixture too, for its settings, hot keys and
// bridge.
class PermissionsPaneTest : public test::SettingsFixture {
protected:
    test::FakeBridge bridge;
};

TEST_F(PermissionsPaneTest, ReadsCheckingUntilTheRefreshEndsAndRefreshesOnEveryShowing) {
    // Keeps the refresh unfinished, so the placeholder text can be seen for as long as the test
    // needs it.
    bridge.holdRefresh = true;
    bridge.screenRecording = "Granted and working";
    PermissionsPane pane(bridge);
    pane.show();
    test::pump(30);
    EXPECT_EQ(pane.screenRecordingText(), "Checking…");
    EXPECT_EQ(pane.accessibilityText(), "Checking…");
    bridge.holdRefresh = false;
    // The result arrives through the event loop, so the test waits for it, with a limit, instead
    // of reading the label at once.
    ASSERT_TRUE(pumpUntil([&] { return pane.screenRecordingText() == "Granted and working"; }, 3000));
    EXPECT_EQ(pane.accessibilityText(), "Not yet requested");
    EXPECT_EQ(bridge.refreshes, 1);

    pane.hide();
    // Changed while the pane is hidden. The new text can only appear if showing the pane asks the
    // bridge again, which the count of 2 confirms.
    bridge.accessibility = "Granted and working";
    pane.show();
    ASSERT_TRUE(pumpUntil([&] { return pane.accessibilityText() == "Granted and working"; }, 3000));
    EXPECT_EQ(bridge.refreshes, 2);
}

TEST_F(PermissionsPaneTest, ARefreshThatEndsAfterThePaneWentAwayWritesNothing) {
    bridge.holdRefresh = true;
    bridge.screenRecording = "Denied";
    {
        PermissionsPane pane(bridge);
        pane.show();
        test::pump(20);
        // The pane is hidden while its refresh is still held. When the refresh is then let go, its
        // result must be dropped, which the unchanged placeholder shows.
        pane.hide();
        bridge.holdRefresh = false;
        test::pump(50);
        EXPECT_EQ(pane.screenRecordingText(), "Checking…");
        // Holds a second refresh, so that the pane is destroyed at the end of this block while the
        // refresh is still under way.
        bridge.holdRefresh = true;
        pane.show();
    }
    bridge.holdRefresh = false;
    test::pump(50); // the refresh of a destroyed pane ends quietly
}

TEST_F(PermissionsPaneTest, ButtonsCallTheBridgeAndTheReportShowsAndCopies) {
    PermissionsPane pane(bridge);
    pane.show();
    auto* copy = pane.findChild<QPushButton*>("copyDiagnostics");
    auto* report = pane.findChild<QPlainTextEdit*>("diagnosticsReport");
    // There is nothing to show or copy until diagnostics have run once, so both widgets start
    // hidden.
    EXPECT_TRUE(copy->isHidden());
    EXPECT_TRUE(report->isHidden());

    pane.findChild<QPushButton*>("openScreenRecordingSettings")->click();
    pane.findChild<QPushButton*>("openAccessibilitySettings")->click();
    pane.findChild<QPushButton*>("relaunch")->click();
    EXPECT_EQ(bridge.screenOpened, 1);
    EXPECT_EQ(bridge.accessibilityOpened, 1);
    EXPECT_EQ(bridge.relaunches, 1);
    // A relaunch that reports no problem must leave the failure label hidden.
    EXPECT_TRUE(pane.findChild<QLabel*>("relaunchFailure")->isHidden());

    pane.findChild<QPushButton*>("runDiagnostics")->click();
    EXPECT_FALSE(copy->isHidden());
    EXPECT_FALSE(report->isHidden());
    EXPECT_EQ(report->height(), 150);
    EXPECT_EQ(report->toPlainText(), "report line 1\nreport line 2\nrun 1");
    pane.findChild<QPushButton*>("runDiagnostics")->click();
    // The fake numbers its runs, so this shows that a second run replaces the first report and is
    // not added below it.
    EXPECT_EQ(report->toPlainText(), "report line 1\nreport line 2\nrun 2");

    // Puts other text on the clipboard first, so that the check after the click proves that the
    // button did the copying.
    QGuiApplication::clipboard()->setText("something else");
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "report line 1\nreport line 2\nrun 2");
}

TEST_F(PermissionsPaneTest, ARelaunchThatCannotStartSaysSoInPlace) {
    bridge.relaunchFailure = "The shell could not be started.";
    PermissionsPane pane(bridge);
    pane.show();
    // Calls the pane directly, without the button. The reason given by the bridge has to appear
    // word for word in the label.
    pane.relaunch();
    auto* failure = pane.findChild<QLabel*>("relaunchFailure");
    EXPECT_FALSE(failure->isHidden());
    EXPECT_EQ(failure->text(), "The shell could not be started.");
}

TEST(AboutInfo, VersionTextAndTheDiagnosticsSummaryNameTheRealMachine) {
    AboutInfo info;
    EXPECT_EQ(info.versionText(), "Version 0.0 (build 0)");
    info.version = "1.4";
    info.build = "27";
    info.applicationID = "dev.kestrapix.Kestrapix";
    info.path = "/opt/kestrapix/kestrapix";
    EXPECT_EQ(info.versionText(), "Version 1.4 (build 27)");
    const QStringList lines = info.diagnosticsSummary().split(u'\n');
    // The checks below index into the list, so the test stops here if the number of lines is
    // wrong.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Kestrapix Version 1.4 (build 27)");
    // Only the start of the line is fixed: the word Linux and the kernel version of the running
    // machine. More text may follow.
    EXPECT_TRUE(lines[1].startsWith("Linux " + QSysInfo::kernelVersion()));
    EXPECT_EQ(lines[2], QSysInfo::currentCpuArchitecture());
    EXPECT_NE(lines[2], "Intel");
    EXPECT_EQ(lines[3], "Application ID: dev.kestrapix.Kestrapix");
    EXPECT_EQ(lines[4], "Path: /opt/kestrapix/kestrapix");
    EXPECT_FALSE(info.diagnosticsSummary().endsWith(u'\n'));
    // A missing ID is reported as unknown and its line is kept, so the path stays on the fifth
    // line.
    info.applicationID.clear();
    EXPECT_EQ(info.diagnosticsSummary().split(u'\n')[3], "Application ID: unknown");
}

TEST_F(PermissionsPaneTest, AboutCopiesTheSummaryAndOpensTheFolderChosenNow) {
    AboutInfo info;
    info.version = "0.1.0";
    AboutPane pane(*settings, info);
    EXPECT_EQ(pane.findChild<QLabel*>("version")->text(), "Version 0.1.0 (build 0)");
    QGuiApplication::clipboard()->setText("old");
    pane.findChild<QPushButton*>("copyDiagnostics")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), info.diagnosticsSummary());

    std::vector<QUrl> opened;
    // Collects the addresses in place of opening them, so the test starts no file manager.
    pane.openFolder = [&](const QUrl& url) { opened.push_back(url); };
    // Read before the setting changes, because the first click is expected to open this folder.
    const QString fallback = settings->screenshotFolder();
    pane.findChild<QPushButton*>("openScreenshotsFolder")->click();
    const QString chosen = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The pane already exists when the setting changes. The second click must therefore look up
    // the folder anew and not use one remembered from construction.
    settings->setValue(Settings::screenshotFolder, Settings::Folder(chosen));
    pane.findChild<QPushButton*>("openScreenshotsFolder")->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(fallback));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(chosen));
}

TEST_F(PermissionsPaneTest, TheOneWindowHidesOnCloseAndComesBackWhereItWas) {
    SettingsWindowController controller(*settings, hotKeys(), bridge);
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), "Kestrapix Settings");
    EXPECT_EQ(window->size(), QSize(620, 560));
    // Resizable, down to a size at which the panes scroll (and the row of tabs still fits).
    EXPECT_EQ(window->minimumHeight(), SettingsWindowController::minimumSize.height());
    EXPECT_GE(window->minimumWidth(), SettingsWindowController::minimumSize.width());
    EXPECT_LT(window->minimumWidth(), 620);
    EXPECT_GT(window->maximumSize().height(), 560);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QTabWidget* tabs = controller.rootView()->tabs();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    EXPECT_EQ(titles, (QStringList{"General", "Shortcuts", "Editor", "Advanced", "Permissions", "About"}));
    EXPECT_EQ(tabs->currentIndex(), 0);

    int closed = 0;
    // The callback has to run while the window is still on screen, so code that reacts to closing
    // can still read its state.
    controller.onClose = [&] {
        ++closed;
        EXPECT_TRUE(window->isVisible());
    };
    controller.present();
    EXPECT_TRUE(window->isVisible());
    // The window of 620 by 560 leaves 20 in width and 40 in height around the tabs.
    EXPECT_EQ(tabs->size(), QSize(600, 520));
    // Moves the window away from where it first appeared, so that coming back to the same place
    // cannot be a coincidence. The position is read back afterwards and not computed.
    window->move(window->pos() + QPoint(40, 30));
    const QPoint placed = window->pos();
    // Closing only hides the window. The pointer stays valid, and present() shows the same object
    // again.
    window->close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
    controller.present();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->pos(), placed);
}

// Squeezed to its least size, the window keeps every tab title whole: a tab is never narrower than its icon
// and title, and the bar neither elides nor scrolls.
TEST_F(PermissionsPaneTest, EveryTabTitleIsWholeAtTheLeastWindowSize) {
    SettingsWindowController controller(*settings, hotKeys(), bridge);
    QWidget* window = controller.window();
    controller.present();
    // The tab rectangles below are measured after the window is shown and shrunk, since they
    // depend on its final width.
    window->resize(window->minimumSize());
    QTabWidget* tabs = controller.rootView()->tabs();
    QTabBar* bar = tabs->tabBar();
    const QFontMetrics metrics(bar->font());
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        // A lower bound for a whole tab: the width of its title in the bar's own font plus the
        // icon, with no allowance for padding.
        const int needed = metrics.horizontalAdvance(tabs->tabText(i)) + bar->iconSize().width();
        EXPECT_GE(bar->tabRect(i).width(), needed);
        // In a scrolling bar, some tabs would lie outside its rectangle even though each one is
        // wide enough.
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)));
    }
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    window->close();
}

TEST_F(PermissionsPaneTest, TheScreenCaptionSaysWhatTheX11SessionAllows) {
    PermissionsPane pane(bridge);
    // The caption is read from a pane that was never shown, so it has to be set when the pane is
    // built and cannot wait for a refresh.
    auto* caption = pane.findChild<QLabel*>("screenRecordingCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(),
              "Required for every capture. In an X11 session any program may read the screen, "
              "and nothing has to be granted; a Wayland session does not allow it.");
}

} // namespace
} // namespace kp
