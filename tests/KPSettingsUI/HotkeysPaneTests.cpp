// The shortcut recorder and the Shortcuts pane: recording from key events carrying X key codes, the
// keyboard and the hot keys while recording, every refusal in the warning line, clearing and defaults.

#include "KPSettingsUI/HotkeysPane.h"
#include "KPSettingsUI/RecorderView.h"
#include "SettingsTesting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace kp {
namespace {

// X key codes of the evdev keyboard.
constexpr quint32 xEscape = 9, x1 = 10, x2 = 11, x3 = 12, xA = 38, xO = 32, xShift = 50, xPrint = 107;
// The Qt side of the modifiers that the stored bindings below write as 0x300.
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// The pane keeps using the hot keys owned by the base fixture. As a member of the derived class it
// is destroyed before them.
class HotkeysPaneTest : public test::SettingsFixture {
protected:
    // The base has to be set up first, because the pane is built on its hot keys. The pane is
    // shown because Qt lets only a visible widget grab the keyboard, which recording depends on.
    void SetUp() override {
        SettingsFixture::SetUp();
        pane = std::make_unique<HotkeysPane>(hotKeys(), &SettingsFixture::usLayout);
        pane->show();
    }
    RecorderView* field(HotKeyID id) { return pane->recorder(id); }
    // Starts a recording with a click and sends one key to it. The row must be idle beforehand,
    // since a click on a recording row cancels it. A failed assertion here leaves only this
    // helper, and the calling test goes on.
    void record(HotKeyID id, int key, Qt::KeyboardModifiers modifiers, quint32 x11) {
        test::click(field(id));
        ASSERT_EQ(pane->recording(), id);
        test::press(field(id), key, modifiers, x11);
    }
    // Turns a missing message into an empty string, which is handy for comparing text. Tests that
    // need to know that there is no message at all ask pane->message() instead.
    QString warning() const { return pane->message().value_or(QString()); }

    std::unique_ptr<HotkeysPane> pane;
};

// The default state the other tests build on: captureDelayed has no binding, so its clear button
// is both disabled and hidden. isHidden() looks at the widget's own flag, so the checks do not
// depend on whether its parents are on screen.
TEST_F(HotkeysPaneTest, RowsShowTheBindingsTheLinuxWay) {
    EXPECT_EQ(field(HotKeyID::captureArea)->shownText(), "Ctrl+Shift+2");
    EXPECT_EQ(field(HotKeyID::captureWindow)->shownText(), "Meta+Ctrl+Shift+5");
    EXPECT_EQ(field(HotKeyID::recogniseText)->shownText(), "Ctrl+Shift+O");
    EXPECT_EQ(field(HotKeyID::captureDelayed)->shownText(), "Not set");
    EXPECT_FALSE(pane->clearButton(HotKeyID::captureDelayed)->isEnabled());
    EXPECT_TRUE(pane->clearButton(HotKeyID::captureDelayed)->isHidden());
    EXPECT_TRUE(pane->clearButton(HotKeyID::captureArea)->isEnabled());
    EXPECT_TRUE(pane->findChild<QWidget*>("messageBox")->isHidden());
}

TEST_F(HotkeysPaneTest, RecordingTakesTheKeyboardSuspendsTheHotKeysAndStoresTheCombination) {
    test::click(field(HotKeyID::captureDelayed));
    EXPECT_EQ(pane->recording(), HotKeyID::captureDelayed);
    EXPECT_EQ(field(HotKeyID::captureDelayed)->shownText(), "Press a shortcut…");
    EXPECT_EQ(QWidget::keyboardGrabber(), field(HotKeyID::captureDelayed));
    EXPECT_TRUE(hotKeys().isSuspended());
    // Suspending lets go of every grab, so a combination that is already bound can reach the
    // recorder instead of firing its action.
    EXPECT_TRUE(shim.held.empty());

    // Modifiers alone record nothing; the first other key decides.
    test::press(field(HotKeyID::captureDelayed), Qt::Key_Shift, Qt::ShiftModifier, xShift);
    EXPECT_EQ(pane->recording(), HotKeyID::captureDelayed);
    test::press(field(HotKeyID::captureDelayed), Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, x3);
    EXPECT_EQ(pane->recording(), std::nullopt);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_FALSE(hotKeys().isSuspended());
    // A binding does not store the X key code. The 3 key arrives as X code 12 and is kept as 20,
    // just as the 2 key arrives as 11 and is kept as 19.
    const HotKeyBinding recorded(20, HotKeyBinding::ctrl | HotKeyBinding::alt);
    EXPECT_EQ(hotKeys().bindings().at(HotKeyID::captureDelayed), recorded);
    EXPECT_TRUE(shim.holds(recorded));
    // The six default bindings come back when the recording ends, and the new one makes seven.
    EXPECT_EQ(shim.held.size(), 7u);
    EXPECT_EQ(field(HotKeyID::captureDelayed)->shownText(), "Ctrl+Alt+3");
    // The new binding must also reach the settings, not just the running hot keys.
    EXPECT_TRUE(settings->value(HotKeyCenter::storageKey()).contains("captureDelayed"));
    EXPECT_EQ(pane->message(), std::nullopt);
}

TEST_F(HotkeysPaneTest, EscapeCancelsWithOrWithoutModifiersAndASecondClickCancels) {
    // Escape held with Ctrl+Shift would otherwise be a valid combination, so the second round
    // proves that it cancels instead of being recorded.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(ctrlShift)}) {
        record(HotKeyID::captureArea, Qt::Key_Escape, modifiers, xEscape);
        EXPECT_EQ(pane->recording(), std::nullopt);
        EXPECT_EQ(hotKeys().bindings().at(HotKeyID::captureArea), HotKeyBinding(19, 0x300));
        EXPECT_EQ(field(HotKeyID::captureArea)->shownText(), "Ctrl+Shift+2");
    }
    test::click(field(HotKeyID::captureArea));
    test::click(field(HotKeyID::captureArea));
    EXPECT_EQ(pane->recording(), std::nullopt);
    EXPECT_FALSE(hotKeys().isSuspended());
    // Cancelling has to register all six default bindings again after the suspension.
    EXPECT_EQ(shim.held.size(), 6u);
}

TEST_F(HotkeysPaneTest, OnlyOneRowRecordsAndLeavingThePaneEndsTheRecording) {
    test::click(field(HotKeyID::captureArea));
    // Clicking a second row moves the recording there: the first row shows its old binding again,
    // and the keyboard grab follows to the new row.
    test::click(field(HotKeyID::showApp));
    EXPECT_EQ(pane->recording(), HotKeyID::showApp);
    EXPECT_EQ(field(HotKeyID::captureArea)->shownText(), "Ctrl+Shift+2");
    EXPECT_EQ(QWidget::keyboardGrabber(), field(HotKeyID::showApp));
    // Hiding must end the recording too, or the keyboard would stay grabbed and the hot keys
    // suspended with no visible row to end it.
    pane->hide();
    EXPECT_EQ(pane->recording(), std::nullopt);
    EXPECT_FALSE(hotKeys().isSuspended());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(HotkeysPaneTest, WhileRecordingACombinationIsNotAShortcut) {
    test::click(field(HotKeyID::captureArea));
    // Qt sends ShortcutOverride before it matches shortcuts, and accepting it turns the key into
    // an ordinary key press. That is how Ctrl+Q can be recorded without triggering a shortcut of
    // the program.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0);
    // Events start out accepted, so the flag is cleared first; afterwards it can only have been
    // set by the recorder.
    override.ignore();
    QApplication::sendEvent(field(HotKeyID::captureArea), &override);
    EXPECT_TRUE(override.isAccepted());
    pane->cancel();
    // The same key sent to an idle row has to stay unaccepted, so that normal shortcuts keep
    // working while the pane is merely open.
    QKeyEvent idle(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0);
    idle.ignore();
    QApplication::sendEvent(field(HotKeyID::captureArea), &idle);
    EXPECT_FALSE(idle.isAccepted());
}

TEST_F(HotkeysPaneTest, RefusalsAreShownInPlaceAndChangeNothing) {
    shim.taken.insert({0, HotKeyBinding::ctrl | HotKeyBinding::shift}); // Ctrl+Shift+A: another program's
    const auto before = hotKeys().bindings();
    // One refused key press: the action being recorded, the key as Qt and as X report it, and the
    // exact warning expected. The text in what names the case in failure output.
    struct Case {
        const char* what;
        HotKeyID id;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 x11;
        const char* warning;
    };
    const Case cases[] = {
        {"shift alone", HotKeyID::captureArea, Qt::Key_A, Qt::ShiftModifier, xA,
         "Shift+A needs Ctrl, Meta or Alt — otherwise it would fire while you are typing."},
        // Shift alone is refused before the clash with "Capture area".
        {"shift alone, taken", HotKeyID::showApp, Qt::Key_2, Qt::ShiftModifier, x2,
         "Shift+2 needs Ctrl, Meta or Alt — otherwise it would fire while you are typing."},
        {"another action", HotKeyID::captureArea, Qt::Key_1, ctrlShift, x1,
         "Ctrl+Shift+1 is already used by “Capture fullscreen”."},
        {"another program", HotKeyID::captureArea, Qt::Key_A, ctrlShift, xA,
         "Ctrl+Shift+A is held by another application."},
    };
    // All cases run on one pane, so each warning must replace the one before it, and each refusal
    // must leave the row idle for the next click.
    for (const Case& c : cases) {
        record(c.id, c.key, c.modifiers, c.x11);
        EXPECT_EQ(pane->recording(), std::nullopt) << c.what;
        EXPECT_EQ(warning(), QString::fromUtf8(c.warning)) << c.what;
        EXPECT_FALSE(pane->findChild<QWidget*>("messageBox")->isHidden()) << c.what;
        EXPECT_EQ(pane->findChild<QLabel*>("message")->text(), QString::fromUtf8(c.warning));
        EXPECT_EQ(hotKeys().bindings(), before) << c.what;
        EXPECT_EQ(field(HotKeyID::captureArea)->shownText(), "Ctrl+Shift+2") << c.what;
    }
    // The previous binding still fires.
    EXPECT_TRUE(shim.holds(HotKeyBinding(19, 0x300)));
    EXPECT_EQ(shim.held.size(), 6u);
}

TEST_F(HotkeysPaneTest, TheDesktopsScreenshotShortcutsAreRefused) {
    // The function is replaced after the pane was built, so the pane has to ask for the desktop's
    // shortcuts when a combination is recorded. The binding (20, 0x300) is Ctrl+Shift+3, the same
    // keys as pressed below.
    pane->systemShortcuts = [] { return std::vector<HotKeyBinding>{HotKeyBinding(20, 0x300)}; };
    record(HotKeyID::showApp, Qt::Key_3, ctrlShift, x3);
    EXPECT_EQ(warning(),
              "Ctrl+Shift+3 belongs to the desktop's screenshot tool. The desktop would win, and nothing "
              "would happen.");
    EXPECT_FALSE(hotKeys().bindings().contains(HotKeyID::showApp));
}

TEST_F(HotkeysPaneTest, StartingARecordingOrASuccessClearsTheWarningButCancellingKeepsIt) {
    record(HotKeyID::captureArea, Qt::Key_1, ctrlShift, x1);
    ASSERT_FALSE(warning().isEmpty());
    // The click alone removes the old warning, before any key has been pressed.
    test::click(field(HotKeyID::captureArea));
    EXPECT_EQ(pane->message(), std::nullopt);
    test::press(field(HotKeyID::captureArea), Qt::Key_A, Qt::ShiftModifier, xA);
    ASSERT_FALSE(warning().isEmpty());
    // The refusal has already ended the recording, so cancel() finds nothing to stop. Neither it
    // nor clearing another action that has no binding may take the warning away.
    pane->cancel();
    pane->clear(HotKeyID::showApp);
    EXPECT_FALSE(warning().isEmpty());
    // The action's own combination passes the clash check and registers anew.
    record(HotKeyID::captureArea, Qt::Key_2, ctrlShift, x2);
    EXPECT_EQ(pane->message(), std::nullopt);
    EXPECT_EQ(hotKeys().bindings().at(HotKeyID::captureArea), HotKeyBinding(19, 0x300));
}

TEST_F(HotkeysPaneTest, ClearingAndRestoringDefaults) {
    pane->clearButton(HotKeyID::recogniseText)->click();
    EXPECT_FALSE(hotKeys().bindings().contains(HotKeyID::recogniseText));
    EXPECT_EQ(field(HotKeyID::recogniseText)->shownText(), "Not set");
    EXPECT_TRUE(pane->clearButton(HotKeyID::recogniseText)->isHidden());
    // Clearing must release the grab as well as forget the binding; (31, 0x300) is Ctrl+Shift+O.
    EXPECT_FALSE(shim.holds(HotKeyBinding(31, 0x300)));

    // Leaves a warning on show, so that the check after restoring the defaults proves that it is
    // removed.
    record(HotKeyID::captureArea, Qt::Key_A, Qt::ShiftModifier, xA);
    ASSERT_TRUE(pane->message().has_value());
    pane->findChild<QPushButton*>("restoreDefaults")->click();
    EXPECT_EQ(hotKeys().bindings(), HotKeyCenter::defaultBindings());
    EXPECT_EQ(field(HotKeyID::recogniseText)->shownText(), "Ctrl+Shift+O");
    EXPECT_EQ(pane->message(), std::nullopt);
    EXPECT_EQ(shim.held.size(), 6u);
}

TEST_F(HotkeysPaneTest, AKeyWithoutAKeyboardPositionKeepsListening) {
    test::click(field(HotKeyID::showApp));
    // This key has no code that a binding could store. The recorder ignores it and goes on
    // waiting, where a refusal would have ended the recording.
    test::press(field(HotKeyID::showApp), Qt::Key_LaunchMail, Qt::ControlModifier, 236);
    EXPECT_EQ(pane->recording(), HotKeyID::showApp);
    test::press(field(HotKeyID::showApp), Qt::Key_O, Qt::ControlModifier | Qt::MetaModifier, xO);
    // The O key arrives as X code 32 and is stored as 31, and Qt's Meta modifier becomes super.
    EXPECT_EQ(hotKeys().bindings().at(HotKeyID::showApp),
              HotKeyBinding(31, HotKeyBinding::ctrl | HotKeyBinding::super));
}

TEST_F(HotkeysPaneTest, PrintAloneNeedsAModifierAndCtrlPrintIsRecorded) {
    // Print types no character but follows the same rule as the letters: without Ctrl, Meta or Alt
    // it is refused and nothing is stored.
    record(HotKeyID::captureDelayed, Qt::Key_Print, Qt::NoModifier, xPrint);
    EXPECT_EQ(warning(), "Print needs Ctrl, Meta or Alt — otherwise it would fire while you are typing.");
    EXPECT_FALSE(hotKeys().bindings().contains(HotKeyID::captureDelayed));

    record(HotKeyID::captureDelayed, Qt::Key_Print, Qt::ControlModifier, xPrint);
    const HotKeyBinding ctrlPrint(HotKeyBinding::printKeyCode, HotKeyBinding::ctrl);
    // Stops the test here if nothing was recorded, before at() asks for the entry.
    ASSERT_TRUE(hotKeys().bindings().contains(HotKeyID::captureDelayed));
    EXPECT_EQ(hotKeys().bindings().at(HotKeyID::captureDelayed), ctrlPrint);
    EXPECT_TRUE(shim.holds(ctrlPrint));
    EXPECT_EQ(field(HotKeyID::captureDelayed)->shownText(), "Ctrl+Print");
    EXPECT_EQ(pane->message(), std::nullopt);
}

TEST_F(HotkeysPaneTest, KeysAnotherProgramHoldsAreMarkedUntilOthersAreRecorded) {
    const HotKeyBinding fullscreen = *HotKeyIDs::defaultBinding(HotKeyID::captureFullscreen);
    // Marks the keys as taken in the fake before registering again, so this one registration fails
    // while the binding itself stays.
    shim.taken.insert({fullscreen.keyCode, fullscreen.modifiers});
    (void)hotKeys().registerAll();
    // The pane was first shown in SetUp, before the keys were taken. Showing it again brings the
    // marks into line with the failed registration.
    pane->hide();
    pane->show();
    QLabel* held = pane->heldMark(HotKeyID::captureFullscreen);
    EXPECT_FALSE(held->isHidden());
    EXPECT_EQ(held->text(), "Held by another program");
    EXPECT_EQ(field(HotKeyID::captureFullscreen)->shownText(), "Ctrl+Shift+1");
    EXPECT_TRUE(pane->heldMark(HotKeyID::captureArea)->isHidden());
    EXPECT_TRUE(pane->heldMark(HotKeyID::captureDelayed)->isHidden()); // not bound at all

    // While a row records, nothing is grabbed and nothing is marked; keys that are free end the mark.
    test::click(field(HotKeyID::captureFullscreen));
    // The mark has to go as soon as recording starts, because a suspended hot key is not
    // registered either and would otherwise look as if another program held it.
    EXPECT_TRUE(held->isHidden());
    test::press(field(HotKeyID::captureFullscreen), Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, x3);
    EXPECT_TRUE(hotKeys().isRegistered(HotKeyID::captureFullscreen));
    EXPECT_TRUE(held->isHidden());
    EXPECT_TRUE(pane->heldMark(HotKeyID::captureArea)->isHidden());
}

// Where the desktop chooses the keys, the rows show its choice, a declined one as such, and follow it.
TEST_F(HotkeysPaneTest, RowsShowTheKeysTheDesktopAssigned) {
    // The choices of the desktop are looked up by registration ID. An action with no entry, such
    // as recogniseText here, goes on showing its own binding.
    shim.assigned[HotKeyIDs::registrationID(HotKeyID::captureArea)] = "Ctrl+Alt+P";
    shim.assigned[HotKeyIDs::registrationID(HotKeyID::captureFullscreen)] = QString();
    // Makes sure that someone listens for changes before the callback is called by hand; calling
    // an empty std::function would throw.
    ASSERT_TRUE(shim.assignmentsChanged);
    shim.assignmentsChanged();
    EXPECT_EQ(field(HotKeyID::captureArea)->shownText(), "Ctrl+Alt+P");
    EXPECT_EQ(field(HotKeyID::captureFullscreen)->shownText(), HotkeysPane::unassignedText);
    // A declined key is not a key held by another program, so only the text of the row tells of
    // it.
    EXPECT_TRUE(pane->heldMark(HotKeyID::captureFullscreen)->isHidden());
    EXPECT_EQ(field(HotKeyID::recogniseText)->shownText(), "Ctrl+Shift+O") << "the desktop has not said yet";

    // A later change must replace the text already shown, without the pane being opened again.
    shim.assigned[HotKeyIDs::registrationID(HotKeyID::captureArea)] = "Meta+A";
    shim.assignmentsChanged();
    EXPECT_EQ(field(HotKeyID::captureArea)->shownText(), "Meta+A");
}

// A desktop that sets no keys for programs: each capture command, ready to copy into its keyboard settings.
class DesktopWithoutKeysTest : public test::SettingsFixture {};

TEST_F(DesktopWithoutKeysTest, ThePaneGivesTheCommandsToBind) {
    // Has to be set before the pane is built, since the pane then offers command lines in place of
    // recorders. This is also why the test uses a fixture without a ready-made pane.
    shim.noKeys = true;
    const HotkeysPane::CommandLines commands{{HotKeyID::captureArea, "kestrapix --capture area"},
                                             {HotKeyID::recogniseText, "kestrapix --capture text"}};
    HotkeysPane pane(hotKeys(), &SettingsFixture::usLayout, commands);
    pane.show();
    // Lookups for widgets that do not exist in this form give null, so callers have to check the
    // pointer.
    EXPECT_EQ(pane.recorder(HotKeyID::captureArea), nullptr);
    EXPECT_EQ(pane.findChild<QPushButton*>("restoreDefaults"), nullptr);
    EXPECT_EQ(pane.copyButton(HotKeyID::showApp), nullptr) << "a command without a command line";
    for (const auto& [id, command] : commands) {
        // Each command line is found by its object name, which is the raw value of its action ID.
        const auto* line = pane.findChild<QLineEdit*>(QString::fromUtf8(HotKeyIDs::rawValue(id).data()));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), command);
        EXPECT_TRUE(line->isReadOnly());
        // Emptied in each round, so the text found afterwards can only come from this row's
        // button.
        QGuiApplication::clipboard()->clear();
        test::click(pane.copyButton(id));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    }
}

} // namespace
} // namespace kp
