#include "KPHotKeys/HotKeyBinding.h"
#include "KPX11/X11KeyCodes.h"
#include "KPX11/XkbKeyboardLayout.h"

#include <gtest/gtest.h>

#include <unordered_set>

// The keyboard positions of bindings on the X server, and the names an xkbcommon layout gives their keys.

namespace kp {
namespace {

const std::optional<KeyboardLayout>& us() {
    static const auto layout = XkbKeyboardLayout::fromNames("evdev", "pc105", "us");
    return layout;
}

TEST(HotKeyBinding, KeyPositionsMapBothWays) {
    EXPECT_EQ(X11KeyCodes::x11KeyCode(18), 10);   // 1
    EXPECT_EQ(X11KeyCodes::x11KeyCode(31), 32);   // O
    EXPECT_EQ(X11KeyCodes::x11KeyCode(122), 67);  // F1
    EXPECT_EQ(X11KeyCodes::x11KeyCode(126), 111); // Up
    EXPECT_EQ(X11KeyCodes::x11KeyCode(52), std::nullopt);
    EXPECT_EQ(X11KeyCodes::x11KeyCode(HotKeyBinding::printKeyCode), 107); // Print
    EXPECT_EQ(X11KeyCodes::virtualKeyCode(107), HotKeyBinding::printKeyCode);
    EXPECT_EQ(X11KeyCodes::virtualKeyCode(11), 19);
    EXPECT_EQ(X11KeyCodes::virtualKeyCode(38), 0);
    EXPECT_EQ(X11KeyCodes::virtualKeyCode(255), std::nullopt);
    EXPECT_EQ(X11KeyCodes::x11Modifiers(HotKeyBinding(0, 0x1B00u)),
              XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
    // No two positions share an X key code.
    std::unordered_set<int> seen;
    for (int v = 0; v < 128; ++v) {
        if (auto x = X11KeyCodes::x11KeyCode(static_cast<std::uint16_t>(v))) {
            EXPECT_TRUE(seen.insert(*x).second) << v;
            EXPECT_EQ(X11KeyCodes::virtualKeyCode(*x), v);
        }
    }
}

TEST(HotKeyBinding, DisplayAndMenuFormsFromAUSLayout) {
    ASSERT_TRUE(us().has_value()) << "xkbcommon could not compile evdev/us";
    struct Case {
        HotKeyBinding binding;
        const char* display;
        const char* menu; // PortableText of the menu shortcut, empty for none
    };
    const Case cases[] = {
        {{19, 0x300}, "Ctrl+Shift+2", "Ctrl+Shift+2"},
        {{31, 0x300}, "Ctrl+Shift+O", "Ctrl+Shift+O"},
        {{0, 0x100}, "Ctrl+A", "Ctrl+A"},
        {{122, 0x1000}, "Meta+F1", ""},
        {{49, 0x1300}, "Meta+Ctrl+Shift+Space", ""},
        {{23, 0x1B00}, "Meta+Ctrl+Alt+Shift+5", "Meta+Ctrl+Alt+Shift+5"},
        {{123, 0x800}, "Alt+Left", "Alt+Left"},
        {{43, 0x100}, "Ctrl+,", "Ctrl+,"},
        {{53, 0x100}, "Ctrl+Esc", "Ctrl+Esc"},
        {{HotKeyBinding::printKeyCode, 0x100}, "Ctrl+Print", "Ctrl+Print"},
        // A position the table has but the layout types nothing on (NumLock off, keypad Insert): "?" in
        // texts, and no menu shortcut, which would otherwise bind the ? key.
        {{82, 0x100}, "Ctrl+?", ""},
        // A position the table lacks.
        {{52, 0x100}, "Ctrl+?", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.binding.displayString(us()).toStdString(), c.display) << c.binding.keyCode;
        EXPECT_EQ(c.binding.menuKeyEquivalent(us()).toString(QKeySequence::PortableText).toStdString(),
                  c.menu)
            << c.binding.keyCode;
    }
    EXPECT_EQ(HotKeyBinding::keyName(31, us()), "O");
    EXPECT_EQ(HotKeyBinding::keyName(49, us()), "Space");
    EXPECT_EQ(HotKeyBinding::keyName(122, std::nullopt), "F1");
    EXPECT_EQ(HotKeyBinding::keyName(31, std::nullopt), "?");
}

TEST(HotKeyBinding, KeyNamesFollowTheLayout) {
    const auto de = XkbKeyboardLayout::fromNames("evdev", "pc105", "de");
    ASSERT_TRUE(de.has_value());
    // The US Y position types Z on a German layout.
    EXPECT_EQ(HotKeyBinding::keyName(16, de), "Z");
    EXPECT_EQ(HotKeyBinding::keyName(16, us()), "Y");
}

TEST(HotKeyBinding, RecordedKeysArePlacedByTheirXKeyCodes) {
    ASSERT_TRUE(us().has_value());
    EXPECT_EQ(us()->position(11), 19); // the 2 key
    EXPECT_EQ(us()->position(107), HotKeyBinding::printKeyCode);
    EXPECT_EQ(us()->position(255), std::nullopt);
    EXPECT_EQ(us()->position(0x1000b), std::nullopt); // no X key code, whatever its low byte says
}

} // namespace
} // namespace kp
