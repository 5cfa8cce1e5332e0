/*
 * Drives a HotKeyCenter against a live X server: xdotool sends the key presses, the centre's grabs
 * turn them into triggers collected in fired, and separate X clients probe which combinations are
 * still free. Each test starts with a new centre and has to leave NumLock off, because the server
 * keeps that state from one test to the next. Grabs and probes travel over different connections,
 * so ours is synced before another client looks for a released grab.
 */
#include "KPHotKeys/HotKeyCenter.h"
#include "KPX11/X11HotKeyShim.h"
#include "KPX11/X11KeyCodes.h"
#include "KPX11/XkbKeyboardLayout.h"

#include "../EventPump.h"
#include "../X11TestClients.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPX11/X11Reply.h"
#include "KPX11/X11Session.h"
#include "X11HotKeyRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

namespace kp {
namespace {

// X key codes, not the key codes of HotKeyBinding: binding key 19 lands on X key 11, and binding
// key 12 on 24.
constexpr xcb_keycode_t keyTwo = 11, keyQ = 24;
constexpr std::uint16_t numLock = XCB_MOD_MASK_2; // where the default keymaps put NumLock

// Requests of two clients reach the server in no fixed order: wait until ours are handled.
void syncOurConnection() {
    ASSERT_TRUE(X11Session::fromApplication()->sync().has_value());
}

using test::OtherX11Client;
using test::pump;
using test::pumpUntil;
using test::xdotool;

bool numLockIsOn() {
    QProcess xset;
    xset.start("xset", {"q"});
    // The lock state is read from xset's text, so output without a matching line counts as off.
    xset.waitForFinished();
    return QRegularExpression(R"(Num Lock:\s+on)")
        .match(QString::fromLocal8Bit(xset.readAllStandardOutput()))
        .hasMatch();
}

class HotKeyX11 : public ::testing::Test, protected test::X11HotKeyRig {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCenter());
        center->onTrigger = [this](HotKeyID id) { fired.push_back(id); };
        ASSERT_EQ(center->lastError(), std::nullopt);
    }
    void TearDown() override {
        // The key toggles the lock, so it is pressed only when the lock is on; pressing it
        // regardless could turn it on for the next test.
        if (numLockIsOn()) {
            ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
        }
    }

    std::vector<HotKeyID> fired;
};

TEST_F(HotKeyX11, FiresOnceOnReleaseWithNumLockOffAndOn) {
    // The order matters: the single press in the second pass takes the lock from off to on.
    for (bool withNumLock : {false, true}) {
        if (withNumLock) {
            ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
        }
        ASSERT_EQ(numLockIsOn(), withNumLock);
        fired.clear();
        ASSERT_TRUE(xdotool({"key", "ctrl+shift+2"}));
        pumpUntil([&] { return !fired.empty(); }, 5000);
        pump(200); // a second trigger would come now
        EXPECT_EQ(fired, std::vector{HotKeyID::captureArea}) << "NumLock " << withNumLock;
    }
}

TEST_F(HotKeyX11, AHeldKeyFiresOnceWhenReleased) {
    ASSERT_TRUE(xdotool({"keydown", "ctrl+shift+o"}));
    // Long enough for the server's auto-repeat to start (660 ms by default).
    pump(1200);
    // The key is still down: neither the first press nor its repeats may trigger.
    EXPECT_TRUE(fired.empty());
    ASSERT_TRUE(xdotool({"keyup", "ctrl+shift+o"}));
    pumpUntil([&] { return !fired.empty(); }, 5000);
    pump(200);
    EXPECT_EQ(fired, std::vector{HotKeyID::recogniseText});
}

TEST_F(HotKeyX11, ACombinationAnotherClientHoldsIsTakenAndNothingIsLeftGrabbed) {
    OtherX11Client other;
    // The other client holds only the NumLock variant; ours must then hold none of them.
    ASSERT_TRUE(other.grab(keyQ, XCB_MOD_MASK_1 | numLock));
    // Binding key 12 with Alt is X key 24 with Mod1, grabbed once for each lock variant; one
    // refused variant has to fail the whole binding.
    EXPECT_EQ(center->setBinding(HotKeyBinding(12, HotKeyBinding::alt), HotKeyID::showApp),
              HotKeyCenter::RegistrationResult::alreadyTakenBySystem());
    EXPECT_EQ(center->bindings().count(HotKeyID::showApp), 0u);
    syncOurConnection();
    OtherX11Client third;
    EXPECT_TRUE(third.canGrab(keyQ, XCB_MOD_MASK_1));
    EXPECT_TRUE(third.canGrab(keyQ, XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));

    // A change that fails keeps the old combination working.
    ASSERT_TRUE(other.grab(keyQ, XCB_MOD_MASK_CONTROL));
    EXPECT_EQ(center->setBinding(HotKeyBinding(12, HotKeyBinding::ctrl), HotKeyID::captureArea),
              HotKeyCenter::RegistrationResult::alreadyTakenBySystem());
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+2"}));
    pumpUntil([&] { return !fired.empty(); }, 5000);
    pump(200);
    EXPECT_EQ(fired, std::vector{HotKeyID::captureArea});
}

TEST_F(HotKeyX11, UnregisteringReleasesEveryVariant) {
    OtherX11Client other;
    const std::uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    // X matches a grab's modifiers exactly, so one combination takes four grabs: no lock,
    // CapsLock, NumLock, and both.
    const std::uint16_t variants[] = {ctrlShift, std::uint16_t(ctrlShift | XCB_MOD_MASK_LOCK),
                                      std::uint16_t(ctrlShift | numLock),
                                      std::uint16_t(ctrlShift | numLock | XCB_MOD_MASK_LOCK)};
    for (std::uint16_t v : variants)
        EXPECT_FALSE(other.canGrab(keyTwo, v)) << v;
    // An empty binding clears the combination, and this too is reported as registered.
    ASSERT_EQ(center->setBinding(std::nullopt, HotKeyID::captureArea),
              HotKeyCenter::RegistrationResult::registered());
    syncOurConnection();
    for (std::uint16_t v : variants)
        EXPECT_TRUE(other.canGrab(keyTwo, v)) << v;
    // Captures of scrolling pages still hold Ctrl+Shift+Super+2.
    EXPECT_FALSE(other.canGrab(keyTwo, ctrlShift | XCB_MOD_MASK_4));
    // Destroying the centre must drop the grabs it still holds; the sync lets the server handle
    // that before the probe.
    center.reset();
    syncOurConnection();
    EXPECT_TRUE(other.canGrab(keyTwo, ctrlShift | XCB_MOD_MASK_4));
}

TEST_F(HotKeyX11, NamesKeysFromTheServerKeymap) {
    // 0x300 is Ctrl (0x100) with Shift (0x200), and key 19 is X key 11, which the keymap has to
    // name 2.
    EXPECT_EQ(HotKeyBinding(19, 0x300).displayString(XkbKeyboardLayout::current()), "Ctrl+Shift+2");
    EXPECT_EQ(HotKeyBinding(31, 0x1000)
                  .menuKeyEquivalent(XkbKeyboardLayout::current())
                  .toString(QKeySequence::PortableText),
              "Meta+O");
}

} // namespace
} // namespace kp
