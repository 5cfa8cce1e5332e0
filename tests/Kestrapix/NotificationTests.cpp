// Where confirmations go without a tray: the desktop's notification service (a fake one on a bus of the
// test's own), else standard error; and the last confirmation's notification is closed before the next
// capture reads the screen.
#include "AppTesting.h"

#include "../EventPump.h"
#include "../FakeNotificationService.h"
#include "../HeardLog.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPHotKeys/HotKeyShim.h"
#include "KPPlatform/DesktopNotifier.h"

#include <QMainWindow>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kp {
namespace {

using test::AppFixture;
using test::FakeNotificationService;
using test::HeardLog;
using test::PrivateBus;
using test::pumpUntil;

TEST(Notifications, WithoutATrayConfirmationsGoToTheServiceAndTheTooltipRestsAfterwards) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationService service(bus.connect());
    DesktopNotifier notifier(bus.connect());
    StatusItem item(false, &notifier);
    item.setToolTip("Kestrapix");

    item.showConfirmation(" SCR-1.png", "copied · SCR-1.png");
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 1; }, 5000));
    EXPECT_EQ(service.notifications[0].title, "SCR-1.png");
    EXPECT_EQ(service.notifications[0].body, "copied · SCR-1.png");
    EXPECT_EQ(item.toolTip(), "copied · SCR-1.png");
    item.clearConfirmation();
    EXPECT_EQ(item.toolTip(), "Kestrapix");

    // A hidden item shows nothing, as with a tray.
    item.setVisible(false);
    item.showConfirmation(" Captured", "copied");
    test::pump(100);
    EXPECT_EQ(service.notifications.size(), 1u);
}

// The log goes to standard error: there, whoever started the program reads each confirmation, its title
// and its body.
TEST(Notifications, WithNeitherTrayNorServiceTheConfirmationGoesToStandardError) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    DesktopNotifier notifier(bus.connect());
    StatusItem item(false, &notifier);
    HeardLog log;
    item.showConfirmation(" Captured", "copied");
    item.showConfirmation(" SCR-1.png", "SCR-1.png");
    ASSERT_TRUE(pumpUntil([&] { return HeardLog::messages().size() >= 2; }, 5000));
    const auto& heard = HeardLog::messages();
    ASSERT_EQ(heard.size(), 2u);
    for (const auto& message : heard) {
        EXPECT_EQ(message.type, QtInfoMsg) << message.text.toStdString();
    }
    EXPECT_TRUE(heard[0].text.contains("Captured") && heard[0].text.contains("copied"))
        << heard[0].text.toStdString();
    EXPECT_TRUE(heard[1].text.contains("SCR-1.png")) << heard[1].text.toStdString();
}

TEST(Notifications, TheLastConfirmationIsClosedBeforeTheNextCaptureReadsTheScreen) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationService service(bus.connect());
    AppFixture app(2500ms, QStringLiteral("/opt/kestrapix/bin/kestrapix"), {}, [&](AppServices& services) {
        services.notifier = std::make_unique<DesktopNotifier>(bus.connect());
    });
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    std::vector<std::size_t> openAtRead;
    app.captures->onCapture = [&] { openAtRead.push_back(service.open.size()); };

    for (int round = 0; round < 2; ++round) {
        app.env->captures().captureFullscreen();
        app.settle();
        ASSERT_TRUE(pumpUntil([&] { return service.open.size() == 1; }, 5000)) << round;
    }
    EXPECT_EQ(openAtRead, (std::vector<std::size_t>{0, 0}));
    ASSERT_EQ(service.notifications.size(), 2u);
    EXPECT_EQ(service.closeRequests, std::vector<std::uint32_t>{service.notifications[0].id});
}

// The editor's messages show in its own status bar; of its commands only a save reaches the desktop, once
// named; a failed save stays in the editor until dismissed, even with confirmations off.
TEST(Notifications, EditorMessagesStayInTheEditorAndOnlyASaveNotifies) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationService service(bus.connect());
    AppFixture app(2500ms, QStringLiteral("/opt/kestrapix/bin/kestrapix"), {}, [&](AppServices& services) {
        services.notifier = std::make_unique<DesktopNotifier>(bus.connect());
    });
    app.settings().setValue(Settings::afterCapture, AfterCapture::editor);
    app.env->captures().captureFullscreen();
    app.settle();
    ASSERT_EQ(app.env->windows().openEditorCount(), 1u);
    EditorWindowController& editor = *app.env->windows().openEditors().front();
    EditorMessageBar& bar = editor.messageBar();
    EXPECT_TRUE(editor.window()->windowTitle().startsWith(QStringLiteral("Screenshot 2")))
        << editor.window()->windowTitle().toStdString();

    editor.toggleBackdrop();
    EXPECT_EQ(bar.note(), QStringLiteral("Backdrop on"));
    editor.copyImage();
    EXPECT_EQ(bar.note(), QStringLiteral("Image copied to the clipboard"));
    EXPECT_EQ(app.desktop->copied.size(), 1u);

    editor.saveImage();
    ASSERT_TRUE(pumpUntil([&] { return !service.notifications.empty(); }, 5000));
    const QStringList saved = QDir(app.folder()).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    ASSERT_EQ(service.notifications.size(), 1u) << "only the save reaches the desktop";
    EXPECT_EQ(service.notifications[0].title, QStringLiteral("Saved"));
    EXPECT_EQ(service.notifications[0].body, saved.front());
    EXPECT_EQ(bar.note(), QStringLiteral("Saved ") + saved.front());
    EXPECT_EQ(editor.window()->windowTitle(), saved.front());

    app.settings().setValue(Settings::confirmation, ConfirmationStyle::none);
    app.settings().setValue(Settings::screenshotFolder, Settings::Folder(QStringLiteral("/proc")));
    editor.saveImage();
    ASSERT_TRUE(pumpUntil([&] { return !bar.failure().isEmpty(); }, 5000)) << "the failed save looks fine";
    EXPECT_TRUE(bar.failure().startsWith(QStringLiteral("Save failed: Could not write")))
        << bar.failure().toStdString();
    // Later notes and the passing of time leave it; the dismiss button takes it away.
    editor.toggleBackdrop();
    pumpUntil([&] { return bar.note().isEmpty(); }, int(EditorMessageBar::noteDuration.count()) + 5000);
    EXPECT_TRUE(bar.note().isEmpty());
    EXPECT_FALSE(bar.failure().isEmpty());
    bar.dismissButton()->click();
    EXPECT_TRUE(bar.failure().isEmpty());
    EXPECT_EQ(service.notifications.size(), 1u);
}

// Grabs every combination but one, which another program holds.
struct OneHeldShim final : HotKeyShim {
    HotKeyBinding held;
    explicit OneHeldShim(HotKeyBinding binding) : held(binding) {}
    std::int32_t installHandler(kp_hotkey_handler_fn, void*, HandlerRef* out) override {
        *out = reinterpret_cast<HandlerRef>(std::uintptr_t{1});
        return 0;
    }
    void removeHandler(HandlerRef) override {}
    std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) override {
        if (binding == held) return KP_HOTKEY_EXISTS;
        *out = reinterpret_cast<HotKeyRef>(std::uintptr_t{id});
        return 0;
    }
    void unregisterHotKey(HotKeyRef) override {}
};

// The application, its notifications going to the bus, with another program holding the full-screen key.
std::unique_ptr<AppFixture> withTheFullscreenKeyHeld(PrivateBus& bus) {
    const HotKeyBinding fullscreen = *HotKeyIDs::defaultBinding(HotKeyID::captureFullscreen);
    return std::make_unique<AppFixture>(
        50ms, QStringLiteral("/opt/kestrapix/bin/kestrapix"), std::function<void(SettingsStore&)>{},
        [&](AppServices& services) {
            services.notifier = std::make_unique<DesktopNotifier>(bus.connect());
            services.makeHotKeyShim = [fullscreen] { return std::make_unique<OneHeldShim>(fullscreen); };
        });
}

TEST(Notifications, TheNoticeOfHeldHotKeysStaysUntilTheKeysAreChanged) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationService service(bus.connect());
    const auto held = withTheFullscreenKeyHeld(bus);
    AppFixture& app = *held;
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 1; }, 5000));
    EXPECT_EQ(service.notifications[0].title, "A hot key is not available");
    EXPECT_EQ(service.notifications[0].timeout, 0); // kept until the user closes it
    test::pump(300);                                // the tray's flash is long over
    EXPECT_EQ(service.open.size(), 1u);
    EXPECT_TRUE(service.closeRequests.empty());

    (void)app.env->hotKeys().setBinding(HotKeyBinding(26, HotKeyBinding::ctrl | HotKeyBinding::alt),
                                        HotKeyID::captureFullscreen);
    ASSERT_TRUE(pumpUntil([&] { return service.open.empty(); }, 5000));
    EXPECT_EQ(service.closeRequests, std::vector<std::uint32_t>{service.notifications[0].id});
    test::pump(
        int(2 * StatusItem::redrawAfterWithdrawal.count())); // the withdrawal's wait for the redraw ends

    // An ordinary confirmation still goes after its time.
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);
    app.env->captures().captureFullscreen();
    app.settle();
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 2; }, 5000));
    EXPECT_GT(service.notifications[1].timeout, 0);
}

// A capture takes the notice off the screen while it reads, and its confirmation has its time; then the
// notice is back, until the user closes it.
TEST(Notifications, TheNoticeOfHeldHotKeysComesBackAfterACaptureUntilTheUserClosesIt) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationService service(bus.connect());
    const auto held = withTheFullscreenKeyHeld(bus);
    AppFixture& app = *held;
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 1; }, 5000));
    const auto notice = service.notifications[0];
    app.settings().setValue(Settings::afterCapture, AfterCapture::copyOnly);

    app.env->captures().captureFullscreen();
    app.settle();
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 3; }, 5000));
    EXPECT_EQ(service.closeRequests, std::vector<std::uint32_t>{notice.id}); // gone while the screen was read
    EXPECT_NE(service.notifications[1].title, notice.title);                 // the capture's confirmation
    EXPECT_GT(service.notifications[1].timeout, 0);
    EXPECT_EQ(service.notifications[2].title, notice.title);
    EXPECT_EQ(service.notifications[2].body, notice.body);
    EXPECT_EQ(service.notifications[2].timeout, 0);
    ASSERT_EQ(service.open.size(), 1u);

    service.dismiss(*service.open.begin());
    test::pump(100);
    app.env->captures().captureFullscreen();
    app.settle();
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 4; }, 5000));
    test::pump(300); // the confirmation's time is long over
    EXPECT_EQ(service.notifications.size(), 4u);
    EXPECT_NE(service.notifications[3].title, notice.title);
}

} // namespace
} // namespace kp
