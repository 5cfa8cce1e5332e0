// The notifier against a fake notification service on a bus of the test's own: one notification at a
// time, replaced in place, closed on withdrawal, and the caller's fallback when nobody serves the name.
#include "KPPlatform/DesktopNotifier.h"

#include "../EventPump.h"
#include "../FakeNotificationService.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kp {
namespace {

using test::FakeNotificationService;
using test::PrivateBus;
using test::pumpUntil;

class Notifier : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(service.isRegistered());
    }
    // Declared first, so the bus runs before the service and the notifier connect to it and is
    // destroyed after both of them.
    PrivateBus bus;
    FakeNotificationService service{bus.connect()};
    DesktopNotifier notifier{bus.connect()};
};

TEST_F(Notifier, ANewNotificationReplacesTheOneShowingAndWithdrawingClosesIt) {
    int unanswered = 0;
    // The callback is the fallback for a notification nobody takes. The service is there
    // throughout, so the count must still be 0 at the end.
    notifier.notify("Saved", "SCR-1.png", 2500ms, [&] { ++unanswered; });
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.size() == 1; }, 5000));
    EXPECT_EQ(service.notifications[0].title, "Saved");
    EXPECT_EQ(service.notifications[0].body, "SCR-1.png");
    EXPECT_EQ(service.notifications[0].timeout, 2500);
    EXPECT_EQ(service.notifications[0].replaced, 0u);

    // Two more in a row, perhaps before the first is answered: the newest ends up in the first's place,
    // and one that was never sent is skipped rather than shown late.
    notifier.notify("Copied", "one", 2500ms);
    notifier.notify("Copied", "two", 2500ms);
    ASSERT_TRUE(pumpUntil([&] { return service.notifications.back().body == "two"; }, 5000));
    // Whether "one" is sent depends on how soon the first answer arrives, so two or three
    // notifications are both right. Each after the first must name the first one's id, which
    // leaves a single one open.
    for (std::size_t i = 1; i < service.notifications.size(); ++i)
        EXPECT_EQ(service.notifications[i].replaced, service.notifications[0].id) << i;
    EXPECT_LE(service.notifications.size(), 3u);
    EXPECT_EQ(service.open.size(), 1u);

    // The result tells whether there was something to withdraw: true here, and false from the
    // second call below, which sends no further close request.
    EXPECT_TRUE(kp::waitFor(notifier.withdraw()));
    EXPECT_TRUE(service.open.empty());
    EXPECT_EQ(service.closeRequests, std::vector<std::uint32_t>{service.notifications[0].id});
    EXPECT_FALSE(notifier.isShowing());
    // Nothing left to close: no call, at once.
    EXPECT_FALSE(kp::waitFor(notifier.withdraw()));
    EXPECT_EQ(service.closeRequests.size(), 1u);
    EXPECT_EQ(unanswered, 0);
}

TEST_F(Notifier, WithdrawingANotificationOnItsWayClosesItOnceTheServiceHasNumberedIt) {
    notifier.notify("Saved", "SCR-1.png", 2500ms);
    // True before the service has answered. The id needed for closing comes only with that answer,
    // so withdraw has to wait for it instead of finding nothing to close.
    EXPECT_TRUE(notifier.isShowing());
    EXPECT_TRUE(kp::waitFor(notifier.withdraw()));
    EXPECT_TRUE(service.open.empty());
    EXPECT_EQ(service.closeRequests.size(), 1u);
}

TEST_F(Notifier, ANotificationThatExpiredNeedsNoClosing) {
    notifier.notify("Saved", "SCR-1.png", 2500ms);
    ASSERT_TRUE(pumpUntil([&] { return !service.open.empty(); }, 5000));
    service.expire(*service.open.begin());
    // The service ended the notification by itself and the notifier hears of it over the bus.
    // Withdrawing before that would still try to close it.
    ASSERT_TRUE(pumpUntil([&] { return !notifier.isShowing(); }, 5000));
    EXPECT_FALSE(kp::waitFor(notifier.withdraw()));
    EXPECT_TRUE(service.closeRequests.empty());
}

TEST(NotifierRecord, ALaterRunReplacesTheRecordedNotificationOnlyWhileItsServiceRuns) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    QTemporaryDir folder;
    const QString record = folder.filePath("notification");
    std::optional<FakeNotificationService> service(std::in_place, bus.connect());
    ASSERT_TRUE(service->isRegistered());
    {
        // The scope ends this notifier as the end of a run would, leaving only the record file for
        // the next one.
        DesktopNotifier first{bus.connect()};
        first.keepRecordIn(record);
        first.notify("Kestrapix is running", "no tray", 30000ms);
        // Waits for the file itself, since leaving the scope earlier could destroy the notifier
        // before the id is recorded.
        ASSERT_TRUE(pumpUntil([&] { return QFile::exists(record); }, 5000));
    }
    const std::uint32_t shown = service->notifications.at(0).id;
    {
        DesktopNotifier later{bus.connect()};
        later.keepRecordIn(record);
        later.notify("Kestrapix is running", "again", 30000ms);
        ASSERT_TRUE(pumpUntil([&] { return service->notifications.size() == 2; }, 5000));
        EXPECT_EQ(service->notifications[1].replaced, shown);
    }

    // The service restarted: its numbers start again, and the recorded one may be another program's now.
    service.reset();
    // The old service was destroyed first, so the name on the bus is free for the new one to
    // register.
    service.emplace(bus.connect());
    ASSERT_TRUE(service->isRegistered());
    DesktopNotifier afterRestart{bus.connect()};
    afterRestart.keepRecordIn(record);
    afterRestart.notify("Kestrapix is running", "after a restart", 30000ms);
    ASSERT_TRUE(pumpUntil([&] { return service->notifications.size() == 1; }, 5000));
    // Zero asks for a new notification. The record file still exists, but its id came from the
    // service that is gone, so it must not be used.
    EXPECT_EQ(service->notifications[0].replaced, 0u);
}

TEST(NotifierWithoutService, CallsTheFallbackWhenNobodyServesTheNameOrThereIsNoBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    DesktopNotifier notifier(bus.connect());
    int unanswered = 0;
    notifier.notify("Saved", "SCR-1.png", 2500ms, [&] { ++unanswered; });
    // The bus is running but nobody owns the name, so the failure comes back over the bus and the
    // loop has to be pumped for it.
    ASSERT_TRUE(pumpUntil([&] { return unanswered == 1; }, 5000));
    EXPECT_FALSE(notifier.isShowing());
    EXPECT_FALSE(kp::waitFor(notifier.withdraw()));

    DesktopNotifier disconnected(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("nowhere")));
    disconnected.notify("Saved", "SCR-1.png", 2500ms, [&] { ++unanswered; });
    // Without a connection there is no answer to wait for: the fallback has already run when
    // notify returns, so the count goes from 1 to 2 without pumping.
    EXPECT_EQ(unanswered, 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
} // namespace kp
