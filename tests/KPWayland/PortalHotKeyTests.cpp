// The hot-key centre over the desktop portal's global shortcuts, against a portal of the test's own.
#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPWayland/PortalHotKeyShim.h"
#include "PortalTesting.h"

#include "../EventPump.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kp {
namespace {

using namespace std::chrono_literals;

// The number row and the letters the default bindings use, as a US keyboard labels them.
std::optional<KeyboardLayout> numberRow() {
    return KeyboardLayout(
        [](std::uint16_t keyCode) -> std::optional<char32_t> {
            static const std::map<std::uint16_t, char32_t> keys{{18, U'1'}, {19, U'2'}, {20, U'3'},
                                                                {21, U'4'}, {23, U'5'}, {22, U'6'},
                                                                {26, U'7'}, {31, U'o'}};
            const auto found = keys.find(keyCode);
            if (found == keys.end()) return std::nullopt;
            return found->second;
        },
        [](std::uint32_t) { return std::nullopt; });
}

struct PortalHotKeys : ::testing::Test {
    test::PortalBus bus;
    QTemporaryDir folder;
    std::shared_ptr<DefaultsStore> defaults =
        std::make_shared<DefaultsStore>(folder.filePath("settings.json"));
    SettingsStore settings{defaults};
    std::unique_ptr<HotKeyCenter> center;
    std::vector<HotKeyID> fired;
    int assignmentsChanged = 0;

    void start() {
        center = std::make_unique<HotKeyCenter>(
            settings, std::make_unique<PortalHotKeyShim>(bus.client(), &numberRow, 5s));
        center->onTrigger = [this](HotKeyID id) { fired.push_back(id); };
        QObject::connect(center.get(), &HotKeyCenter::assignedTriggersChanged,
                         [this] { ++assignmentsChanged; });
    }
    bool bound(std::size_t times) {
        return test::pumpUntil([&] { return bus.shortcuts->binds.size() >= times; }, 5000);
    }
    QVariantMap offered(std::size_t bind, HotKeyID id) const {
        for (const PortalShortcut& shortcut : bus.shortcuts->binds.at(bind))
            if (shortcut.id == QString::fromUtf8(HotKeyIDs::rawValue(id).data())) return shortcut.properties;
        return {};
    }
};

// One request binds every command, its stored keys the preferred trigger; the desktop's answer is what the
// centre then tells, its own choice included and a declined command as none.
TEST_F(PortalHotKeys, everyCommandIsBoundAtOnceAndTheDesktopsAssignmentsAreTold) {
    bus.shortcuts->reassigned["captureFullscreen"] = "Ctrl+Alt+P";
    bus.shortcuts->declined.insert("captureRepeat");
    start();
    ASSERT_TRUE(bound(1));
    test::pump(100);
    ASSERT_EQ(bus.shortcuts->binds.size(), 1u) << "the commands were bound in more than one request";
    EXPECT_EQ(bus.shortcuts->binds[0].size(), HotKeyCenter::defaultBindings().size());
    EXPECT_EQ(offered(0, HotKeyID::captureArea).value("preferred_trigger"), "CTRL+SHIFT+2");
    EXPECT_EQ(offered(0, HotKeyID::captureArea).value("description"),
              HotKeyIDs::label(HotKeyID::captureArea));
    EXPECT_EQ(offered(0, HotKeyID::recogniseText).value("preferred_trigger"), "CTRL+SHIFT+o");

    EXPECT_EQ(center->assignedTrigger(HotKeyID::captureArea), "CTRL+SHIFT+2");
    EXPECT_EQ(center->assignedTrigger(HotKeyID::captureFullscreen), "Ctrl+Alt+P");
    EXPECT_EQ(center->assignedTrigger(HotKeyID::captureRepeat), QString());
    EXPECT_EQ(center->assignedTrigger(HotKeyID::showApp), std::nullopt) << "an unbound command has no keys";
    EXPECT_GE(assignmentsChanged, 1);

    // The user changes a key in the desktop's settings later.
    const int before = assignmentsChanged;
    bus.shortcuts->change("captureArea", "Meta+A");
    ASSERT_TRUE(
        test::pumpUntil([&] { return center->assignedTrigger(HotKeyID::captureArea) == "Meta+A"; }, 5000));
    EXPECT_GT(assignmentsChanged, before);
}

TEST_F(PortalHotKeys, anActivatedShortcutFiresItsCommandOnlyFromThisSessionAndWhileGrabbed) {
    start();
    ASSERT_TRUE(bound(1));
    bus.shortcuts->activate("captureArea");
    ASSERT_TRUE(test::pumpUntil([&] { return !fired.empty(); }, 5000));
    EXPECT_EQ(fired, std::vector{HotKeyID::captureArea});

    bus.shortcuts->activate("captureFullscreen", "/org/freedesktop/portal/desktop/session/1_1/another");
    bus.shortcuts->activate("noSuchCommand");
    center->setSuspended(true);
    bus.shortcuts->activate("captureFullscreen");
    test::pump(300);
    EXPECT_EQ(fired.size(), 1u);

    // Suspending and resuming lets go of the grabs here only: the desktop is not asked again.
    center->setSuspended(false);
    bus.shortcuts->activate("captureFullscreen");
    ASSERT_TRUE(test::pumpUntil([&] { return fired.size() == 2; }, 5000));
    EXPECT_EQ(fired.back(), HotKeyID::captureFullscreen);
    EXPECT_EQ(bus.shortcuts->binds.size(), 1u);
}

// A new combination is offered to the desktop again, with the other commands as they were.
TEST_F(PortalHotKeys, aChangedBindingIsOfferedAgain) {
    start();
    ASSERT_TRUE(bound(1));
    ASSERT_EQ(center->setBinding(HotKeyBinding(26, HotKeyBinding::ctrl | HotKeyBinding::alt),
                                 HotKeyID::captureArea),
              HotKeyCenter::RegistrationResult::registered());
    ASSERT_TRUE(bound(2));
    EXPECT_EQ(offered(1, HotKeyID::captureArea).value("preferred_trigger"), "CTRL+ALT+7");
    EXPECT_EQ(offered(1, HotKeyID::captureFullscreen).value("preferred_trigger"), "CTRL+SHIFT+1");
    ASSERT_TRUE(test::pumpUntil(
        [&] { return center->assignedTrigger(HotKeyID::captureArea) == "CTRL+ALT+7"; }, 5000));
}

// Without a session no key reaches the program: every command shows none assigned.
TEST_F(PortalHotKeys, aRefusedSessionLeavesEveryCommandWithoutKeys) {
    bus.shortcuts->refuseSession = true;
    start();
    ASSERT_TRUE(
        test::pumpUntil([&] { return center->assignedTrigger(HotKeyID::captureArea).has_value(); }, 5000));
    EXPECT_EQ(center->assignedTrigger(HotKeyID::captureArea), QString());
    EXPECT_TRUE(bus.shortcuts->binds.empty());
}

} // namespace
} // namespace kp
