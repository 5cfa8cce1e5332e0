// Where confirmations go without a tray: the desktop's notification service (a fake one on a bus of the
// test's own), else standard error; and the last confirmation's notification is closed before the next
// capture reads the screen.
#include "AppTesting.h"

#include "../EventPump.h"
#include "../FakeNotificationService.h"
#include "KPPlatform/DesktopNotifier.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kp {
namespace {

using test::AppFixture;
using test::FakeNotificationService;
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

TEST(Notifications, WithNeitherTrayNorServiceTheConfirmationGoesToStandardError) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    DesktopNotifier notifier(bus.connect());
    StatusItem item(false, &notifier);
    testing::internal::CaptureStderr();
    item.showConfirmation(" Captured", "copied");
    item.showConfirmation(" SCR-1.png", "SCR-1.png");
    test::pump(300);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Kestrapix: Captured: copied\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Kestrapix: SCR-1.png\n"), std::string::npos) << said;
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
        app.env->captureFullscreen();
        app.settle();
        ASSERT_TRUE(pumpUntil([&] { return service.open.size() == 1; }, 5000)) << round;
    }
    EXPECT_EQ(openAtRead, (std::vector<std::size_t>{0, 0}));
    ASSERT_EQ(service.notifications.size(), 2u);
    EXPECT_EQ(service.closeRequests, std::vector<std::uint32_t>{service.notifications[0].id});
}

} // namespace
} // namespace kp
