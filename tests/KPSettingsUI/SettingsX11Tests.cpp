// The shortcut recorder on a real X server: keys typed through the server are recorded while the field
// holds the keyboard, the recorded shortcut then starts a real capture, and a combination another
// client grabbed is refused in place.

#include "../EventPump.h"
#include "../KPX11/X11HotKeyRig.h"
#include "../X11TestClients.h"
#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPSettingsUI/GeneralPane.h"
#include "KPSettingsUI/HotkeysPane.h"
#include "KPSettingsUI/RecorderView.h"
#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11HotKeyShim.h"
#include "KPX11/X11Reply.h"
#include "KPX11/X11Session.h"
#include "SettingsTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

namespace kp {
namespace {

using test::pumpUntil;
using test::xdotool;

// Tests the shortcut recorder and the scrolling of the settings window through a real X server,
// with xdotool sending the keys and wheel steps and the tests pumping events until the effect
// shows. A click on a recorder field suspends the hot-key centre, the next combination is stored
// or refused with a message, and once stored the same combination fires through the centre. The
// window tests use the same server for the wheel but a fake grab table for the hot keys. This
// coroutine is started without being awaited, and its result appears in the optional later, so the
// service and the optional must both outlive it.
Task<void> captureInto(CaptureService& service, std::optional<CaptureOutcome>& into) {
    into = co_await service.capture({FullscreenCapture{std::nullopt}, CursorPolicy::exclude});
}

class RecorderX11 : public ::testing::Test, protected test::X11HotKeyRig {
protected:
    void SetUp() override {
        // A failed ASSERT in a helper only leaves the helper; this wrapper makes SetUp stop too,
        // before the missing centre is used.
        ASSERT_NO_FATAL_FAILURE(startCenter());
        pane = std::make_unique<HotkeysPane>(*center, &XkbKeyboardLayout::current);
        pane->resize(600, 520);
        pane->show();
        // X refuses a keyboard grab for a window that is not viewable, so no recording may start
        // before the window is on screen.
        ASSERT_TRUE(
            pumpUntil([&] { return pane->windowHandle() && pane->windowHandle()->isExposed(); }, 5000));
    }
    void TearDown() override {
        // The pane works on the centre it was given by reference, so it has to go first.
        pane.reset();
        center.reset();
    }
    // A click as the user gives it, so that the field starts recording and grabs the keyboard.
    void startRecording(HotKeyID id) {
        // The press alone starts the recording, and sendEvent() delivers it before returning, so
        // both conditions can be checked at once. The centre has to be suspended, or an existing
        // shortcut would fire instead of being recorded.
        RecorderView* field = pane->recorder(id);
        const QPointF at(field->width() / 2.0, field->height() / 2.0);
        QMouseEvent down(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(field, &down);
        ASSERT_EQ(pane->recording(), id);
        ASSERT_TRUE(center->isSuspended());
        test::pump(150); // the grab reaches the server
    }

    std::unique_ptr<HotkeysPane> pane;
};

TEST_F(RecorderX11, ARecordedShortcutStartsItsCapture) {
    X11CaptureService service;
    std::optional<CaptureOutcome> captured;
    std::vector<HotKeyID> fired;
    // Notes each shortcut that fires and starts a capture only for the one under test, so an
    // unexpected one shows up in the list.
    center->onTrigger = [&](HotKeyID id) {
        fired.push_back(id);
        if (id == HotKeyID::captureDelayed) captureInto(service, captured);
    };
    startRecording(HotKeyID::captureDelayed);
    // A default hot key pressed while recording is recorded, not fired: here it clashes and is refused.
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+1"}));
    ASSERT_TRUE(pumpUntil([&] { return pane->message().has_value(); }, 5000));
    EXPECT_EQ(*pane->message(), "Ctrl+Shift+1 is already used by “Capture fullscreen”.");
    // Leaves time for a late trigger to arrive; checking at once would prove little.
    test::pump(200);
    EXPECT_TRUE(fired.empty());

    // The refused attempt stored nothing, so the field is clicked again for a fresh recording.
    startRecording(HotKeyID::captureDelayed);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+7"}));
    ASSERT_TRUE(pumpUntil([&] { return center->bindings().contains(HotKeyID::captureDelayed); }, 5000));
    // A binding does not use X key codes: the 7 key is 26 here, while X numbers it 16 on a usual
    // PC keyboard.
    EXPECT_EQ(center->bindings().at(HotKeyID::captureDelayed),
              HotKeyBinding(26, HotKeyBinding::ctrl | HotKeyBinding::alt));
    EXPECT_EQ(pane->recorder(HotKeyID::captureDelayed)->shownText(), "Ctrl+Alt+7");
    // The centre has to be active again, or the same keys pressed next would start nothing.
    EXPECT_FALSE(center->isSuspended());

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+7"}));
    ASSERT_TRUE(pumpUntil([&] { return captured.has_value(); }, 10000)) << "the shortcut started no capture";
    EXPECT_EQ(fired, std::vector<HotKeyID>{HotKeyID::captureDelayed});
    // The wait above showed that the capture has finished; this asks the outcome inside the
    // optional whether it succeeded.
    ASSERT_TRUE(captured->has_value()) << captured->error().message().toStdString();
    EXPECT_FALSE((*captured)->image().qImage().isNull());
}

TEST_F(RecorderX11, ACombinationAnotherProgramGrabbedIsRefusedInPlace) {
    test::OtherX11Client other;
    // Another client's grab takes an X key code, 17 for the 8 key, with Mod1 as Alt. X allows only
    // one client to hold a combination, so the centre's own attempt fails.
    ASSERT_TRUE(other.grab(17, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)); // Ctrl+Alt+8
    startRecording(HotKeyID::showApp);
    // While recording, the field's active keyboard grab comes before the other client's passive
    // one, so the keys still reach the recorder.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+8"}));
    ASSERT_TRUE(pumpUntil([&] { return pane->message().has_value(); }, 5000));
    EXPECT_EQ(*pane->message(), "Ctrl+Alt+8 is held by another application.");
    // The refused combination must leave no trace, neither in the bindings nor in the field's
    // text.
    EXPECT_FALSE(center->bindings().contains(HotKeyID::showApp));
    EXPECT_EQ(pane->recorder(HotKeyID::showApp)->shownText(), "Not set");
}

TEST_F(RecorderX11, PrintAloneIsRefusedAndCtrlPrintIsRecordedAndFires) {
    std::vector<HotKeyID> fired;
    center->onTrigger = [&](HotKeyID id) { fired.push_back(id); };
    startRecording(HotKeyID::captureDelayed);
    // Print has to be heard before it can be refused, so the message also proves that the key
    // reached the recorder.
    ASSERT_TRUE(xdotool({"key", "Print"}));
    ASSERT_TRUE(pumpUntil([&] { return pane->message().has_value(); }, 5000)) << "Print was not heard";
    EXPECT_EQ(*pane->message(),
              "Print needs Ctrl, Meta or Alt — otherwise it would fire while you are typing.");

    startRecording(HotKeyID::captureDelayed);
    ASSERT_TRUE(xdotool({"key", "ctrl+Print"}));
    ASSERT_TRUE(pumpUntil([&] { return center->bindings().contains(HotKeyID::captureDelayed); }, 5000));
    EXPECT_EQ(center->bindings().at(HotKeyID::captureDelayed),
              HotKeyBinding(HotKeyBinding::printKeyCode, HotKeyBinding::ctrl));
    EXPECT_EQ(pane->recorder(HotKeyID::captureDelayed)->shownText(), "Ctrl+Print");
    // A stored binding is not enough; the centre must also have obtained the key from the server.
    EXPECT_TRUE(center->isRegistered(HotKeyID::captureDelayed));

    ASSERT_TRUE(xdotool({"key", "ctrl+Print"}));
    ASSERT_TRUE(pumpUntil([&] { return !fired.empty(); }, 5000)) << "Ctrl+Print did not fire";
    // Exactly one entry: the presses of Print made while recording did not fire.
    EXPECT_EQ(fired, std::vector<HotKeyID>{HotKeyID::captureDelayed});
}

// The whole settings window on the X server, the wheel rolled through it as a mouse rolls it.
class SettingsWindowX11 : public test::SettingsFixture {
protected:
    void SetUp() override {
        // The override hides the base version, which creates the store that the window is built
        // on.
        SettingsFixture::SetUp();
        ASSERT_TRUE(X11Session::fromApplication().has_value()) << "needs the xcb platform";
        // hotKeys() comes from the shared fixture and works on the fake table, so opening this
        // window grabs no keys on the server.
        controller = std::make_unique<SettingsWindowController>(
            *settings, hotKeys(), bridge, AboutInfo::current(), &XkbKeyboardLayout::current);
        controller->window()->resize(620, 340); // shorter than the General pane: it scrolls
        controller->present();
        ASSERT_TRUE(pumpUntil(
            [&] {
                return controller->window()->windowHandle() &&
                       controller->window()->windowHandle()->isExposed();
            },
            5000));
        test::pump(300);
    }
    void wheelDownOver(QWidget* widget) {
        // xdotool works in screen coordinates, so the widget's centre is mapped to them at the
        // time of the call, after any scrolling.
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        test::pump(100);
        // In X the wheel is a pair of buttons, and button 5 is one step down.
        ASSERT_TRUE(xdotool({"click", "5"}));
    }

    test::FakeBridge bridge;
    // Declared after the bridge and so destroyed before it, and before the store and centre of the
    // base class, all of which the controller was given by reference.
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowX11, TheWheelOverAnUnfocusedControlScrollsThePane) {
    GeneralPane* pane = controller->rootView()->generalPane();
    auto* format = pane->findChild<QComboBox*>("saveFormat");
    auto* area = pane->findChild<QScrollArea*>();
    ASSERT_NE(format, nullptr);
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // Both conditions are needed for the test to mean anything: there must be room to scroll, and
    // starting at the top makes any later value above 0 the work of the wheel.
    ASSERT_GT(bar->maximum(), 0) << "the pane does not scroll";
    ASSERT_EQ(bar->value(), 0);
    const int shown = format->currentIndex();

    wheelDownOver(format);
    ASSERT_TRUE(pumpUntil([&] { return bar->value() > 0; }, 5000)) << "the pane did not scroll";
    // The pane has already moved; this gives the combo box time to react wrongly before it is
    // checked.
    test::pump(200);
    EXPECT_EQ(format->currentIndex(), shown);
    // The wheel must neither change the shown format nor store one behind the user's back.
    EXPECT_FALSE(settings->isCustomised(Settings::saveFormat));
    EXPECT_FALSE(format->hasFocus());

    // A control that has the focus takes the wheel, as it always did.
    bar->setValue(0);
    format->setFocus();
    test::pump(100);
    wheelDownOver(format);
    // Now the step goes to the focused box, which moves to another format and stores it like a
    // choice from the list.
    ASSERT_TRUE(pumpUntil([&] { return settings->isCustomised(Settings::saveFormat); }, 5000));
    EXPECT_NE(format->currentIndex(), shown);
}

} // namespace
} // namespace kp
