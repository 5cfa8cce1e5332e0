// The settings window as the application opens it, the permission bridge, and the login item.

#include "AppTesting.h"
#include "KPPlatform/AutostartEntry.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/PermissionBridge.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>

namespace kp {
namespace {

using test::AppFixture;

// Gives a test an empty XDG_CONFIG_HOME of its own. Declare it before the AppFixture: the fixture
// is then built with the variable already set and destroyed before the old value returns.
class ConfigHome {
public:
    ConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }
    // The body runs before dir_ is destroyed, so the variable is put back while the temporary
    // folder still exists.
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", previous_); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

TEST(SettingsWiring, theMenuOpensTheOneWindowAndClosingItUpdatesTheTaskbarEntry) {
    AppFixture app;
    QAction* settings = test::menuItem(app, "Settings…");
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    SettingsWindowController* controller = app.env->windows().settingsWindow();
    ASSERT_NE(controller, nullptr);
    QWidget* window = controller->window();
    EXPECT_TRUE(window->isVisible());
    // The policy gets time to turn regular before the close; otherwise the last wait could be met
    // by an accessory policy from before the window opened.
    app.spinUntil([&] { return app.env->windows().activationPolicy() == ActivationPolicy::regular; });
    settings->trigger();
    EXPECT_EQ(app.env->windows().settingsWindow(), controller);
    EXPECT_EQ(controller->window(), window);

    window->close();
    EXPECT_TRUE(
        app.spinUntil([&] { return app.env->windows().activationPolicy() == ActivationPolicy::accessory; }));
}

TEST(SettingsWiring, theBridgeSummarisesTheBrokersStatesAfterARefresh) {
    AppFixture app;
    PermissionBridge& bridge = app.env->permissionBridge();
    EXPECT_EQ(bridge.screenRecordingSummary(), "Not yet requested");
    EXPECT_EQ(bridge.accessibilitySummary(), "Not yet requested");
    bool done = false;
    // The bridge and the flag are parameters, not captures: references passed in are kept in the
    // coroutine's frame, whereas captures would live in the temporary lambda, gone at the end of
    // this statement even if refresh() is still suspended.
    [](PermissionBridge& b, bool& finished) -> Task<void> {
        co_await b.refresh();
        finished = true;
    }(bridge, done);
    ASSERT_TRUE(app.spinUntil([&] { return done; }));
    EXPECT_EQ(bridge.screenRecordingSummary(), "Granted and working");
    EXPECT_EQ(bridge.accessibilitySummary(), "Granted and working");

    struct Case {
        PermissionState state;
        const char* summary;
    };
    // summary() is static and takes the state directly, so states the fixture's broker does not
    // report can be checked too.
    const Case cases[] = {
        {PermissionState::granted, "Granted and working"},
        {PermissionState::notDetermined, "Not yet requested"},
        {PermissionState::denied, "Denied — run Kestrapix in an X11 session"},
        {PermissionState::needsRelaunch, "Granted — reopen Kestrapix to apply it"},
        {PermissionState::staleGrant, "Approved, but recorded against an older build"},
    };
    // The expected texts go through fromUtf8 because some hold a dash outside ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(PermissionBridge::summary(c.state), QString::fromUtf8(c.summary));

    bridge.openAccessibilitySettings();
    ASSERT_EQ(app.openedURLs.size(), 1u);
    EXPECT_EQ(app.openedURLs[0].fragment(), PermissionBroker::settingsAnchor(PermissionKind::accessibility));
    EXPECT_EQ(bridge.relaunch(), std::nullopt);
    EXPECT_EQ(app.relaunches, 1);

    // The diagnostics report, with the states the broker recorded in the refresh.
    const QStringList report = bridge.runDiagnostics().split(u'\n');
    // The report is split into lines and contains() compares whole list entries, so the spacing
    // after each colon has to match exactly.
    EXPECT_EQ(report[0], "Kestrapix diagnostics");
    EXPECT_TRUE(report.contains("Screen recording: granted"));
    EXPECT_TRUE(report.contains("Synthetic input:  granted"));
}

TEST(SettingsWiring, openAtLoginWritesAndRemovesTheAutostartEntry) {
    ConfigHome home;
    AppFixture app;
    const QString entry = AutostartEntry::filePath();
    // The fresh configuration folder holds no entry yet, so the file awaited next can be put down
    // to the setting.
    EXPECT_FALSE(QFile::exists(entry));
    app.settings().setValue(Settings::launchAtLogin, true);
    ASSERT_TRUE(app.spinUntil([&] { return QFile::exists(entry); }));
    app.settings().setValue(Settings::launchAtLogin, false);
    EXPECT_TRUE(app.spinUntil([&] { return !QFile::exists(entry); }));
}

TEST(SettingsWiring, windowCapturesCarryTheBackgroundSetting) {
    AppFixture app;
    using Kind = WindowBackdrop::Kind;
    struct Case {
        WindowBackground background;
        const char* colour;
        WindowBackdrop expected;
    };
    // "#102030" must arrive as red 16, green 32, blue 48. A text that is no colour must still give
    // a solid backdrop, in the grey C4C6C8. The other kinds carry no colour.
    const Case cases[] = {
        {WindowBackground::trimShadow, "", {Kind::asCaptured, {}}},
        {WindowBackground::transparent, "", {Kind::transparent, {}}},
        {WindowBackground::wallpaper, "", {Kind::wallpaper, {}}},
        {WindowBackground::solid, "#102030", {Kind::solid, QColor(0x10, 0x20, 0x30)}},
        {WindowBackground::solid, "no colour", {Kind::solid, QColor(0xC4, 0xC6, 0xC8)}},
    };
    // One application serves all cases, so a changed setting has to reach the next capture without
    // a restart. Requests pile up across the cases, which is why the last one is compared.
    for (const Case& c : cases) {
        app.settings().setValue(Settings::windowBackground, c.background);
        app.settings().setValue(Settings::windowBackgroundColor, QString::fromUtf8(c.colour));
        app.env->captures().captureActiveWindow();
        app.settle();
        ASSERT_FALSE(app.captures->requests.empty());
        EXPECT_EQ(app.captures->requests.back().backdrop, c.expected) << c.colour;
    }
}

TEST(SettingsWiring, savingJPEGUsesTheQualitySetting) {
    AppFixture app;
    app.settings().setValue(Settings::saveFormat, SaveFormatSetting::jpeg);
    // Varied pixels make the quality show in the file size; a flat image could compress to nearly
    // the same size at both settings. Pixel (10, 5), for example, is red 425 % 256 = 169, green 50
    // and blue 15 * 4 = 60.
    QImage noise(64, 64, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 4 % 256));
    const RasterImage image(noise, PixelScale::x1);
    app.settings().setValue(Settings::jpegQuality, 0.4);
    // The save is waited for before the quality changes, so the two files differ in that setting
    // alone.
    const auto low = kp::waitFor(app.env->delivery().saveImage(image));
    app.settings().setValue(Settings::jpegQuality, 1.0);
    const auto high = kp::waitFor(app.env->delivery().saveImage(image));
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->byteCount, high->byteCount);
}

} // namespace
} // namespace kp
