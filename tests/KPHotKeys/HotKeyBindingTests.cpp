#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/HotKeyID.h"
#include "KPHotKeys/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kp {
namespace {

const std::optional<KeyboardLayout>& us() {
    static const auto layout = KeyboardLayout::fromNames("evdev", "pc105", "us");
    return layout;
}

TEST(HotKeyID, CasesRawValuesAndDefaults) {
    ASSERT_EQ(allCases<HotKeyID>.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const HotKeyID id = allCases<HotKeyID>[i];
        EXPECT_EQ(HotKeyIDs::fromRawValue(HotKeyIDs::rawValue(id)), id);
        EXPECT_EQ(HotKeyIDs::registrationID(id), i + 1);
        EXPECT_EQ(HotKeyIDs::fromRegistrationID(i + 1), id);
    }
    EXPECT_EQ(HotKeyIDs::fromRawValue("CaptureArea"), std::nullopt);
    EXPECT_EQ(HotKeyIDs::fromRegistrationID(0), std::nullopt);
    EXPECT_EQ(HotKeyIDs::fromRegistrationID(9), std::nullopt);
    EXPECT_EQ(HotKeyIDs::label(HotKeyID::recogniseText), "Recognise text (OCR)");
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::captureArea), HotKeyBinding(19, 0x300));
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::captureWindow), HotKeyBinding(23, 0x1300));
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::captureDelayed), std::nullopt);
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::showApp), std::nullopt);
}

TEST(HotKeyBinding, ModifierMappingKeepsOnlyTheFourModifiers) {
    // Ctrl is command, Meta (Super) is control, Alt is option.
    EXPECT_EQ(HotKeyBinding(19, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier).modifiers,
              0x300u);
    EXPECT_EQ(HotKeyBinding(19, Qt::KeypadModifier | Qt::GroupSwitchModifier).modifiers, 0u);
    EXPECT_EQ(HotKeyBinding::carbonModifiers(Qt::MetaModifier), HotKeyBinding::super);
    EXPECT_EQ(HotKeyBinding::carbonModifiers(Qt::AltModifier), HotKeyBinding::alt);
    EXPECT_EQ(HotKeyBinding(0, 0x1B00u | 0x4000u | 0x1u).qtModifiers(),
              Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(HotKeyBinding(0, 0x1B00u).x11Modifiers(),
              XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
}

TEST(HotKeyBinding, PermissibleNeedsCtrlAltOrSuper) {
    struct Case {
        std::uint32_t modifiers;
        bool permissible;
    };
    for (const Case c : {Case{0, false}, Case{0x200, false}, Case{0x800, true}, Case{0x100, true},
                         Case{0x1000, true}, Case{0x1300, true}}) {
        EXPECT_EQ(HotKeyBinding(19, c.modifiers).isPermissible(), c.permissible) << c.modifiers;
    }
}

TEST(HotKeyBinding, KeyPositionsMapBothWays) {
    EXPECT_EQ(HotKeyBinding::x11KeyCode(18), 10);   // 1
    EXPECT_EQ(HotKeyBinding::x11KeyCode(31), 32);   // O
    EXPECT_EQ(HotKeyBinding::x11KeyCode(122), 67);  // F1
    EXPECT_EQ(HotKeyBinding::x11KeyCode(126), 111); // Up
    EXPECT_EQ(HotKeyBinding::x11KeyCode(52), std::nullopt);
    EXPECT_EQ(HotKeyBinding::x11KeyCode(HotKeyBinding::printKeyCode), 107); // Print
    EXPECT_EQ(HotKeyBinding::virtualKeyCode(107), HotKeyBinding::printKeyCode);
    EXPECT_EQ(HotKeyBinding::virtualKeyCode(11), 19);
    EXPECT_EQ(HotKeyBinding::virtualKeyCode(38), 0);
    EXPECT_EQ(HotKeyBinding::virtualKeyCode(255), std::nullopt);
    // No two positions share an X key code.
    std::unordered_set<int> seen;
    for (int v = 0; v < 128; ++v) {
        if (auto x = HotKeyBinding::x11KeyCode(static_cast<std::uint16_t>(v))) {
            EXPECT_TRUE(seen.insert(*x).second) << v;
            EXPECT_EQ(HotKeyBinding::virtualKeyCode(*x), v);
        }
    }
}

TEST(HotKeyBinding, JSONCodedForm) {
    EXPECT_EQ(HotKeyBinding(19, 768).toJSON().dump(), R"({"keyCode":19,"modifiers":768})");
    using J = nlohmann::ordered_json;
    EXPECT_EQ(HotKeyBinding::fromJSON(J::parse(R"({"modifiers":4864,"keyCode":23})")),
              HotKeyBinding(23, 0x1300));
    for (const char* bad :
         {R"({"keyCode":70000,"modifiers":256})", R"({"keyCode":19})", R"({"modifiers":256})",
          R"({"keyCode":-1,"modifiers":256})", R"({"keyCode":19,"modifiers":4294967296})",
          R"({"keyCode":"19","modifiers":256})", R"({"keyCode":1.5,"modifiers":256})", "[19,256]"}) {
        EXPECT_EQ(HotKeyBinding::fromJSON(J::parse(bad)), std::nullopt) << bad;
    }
    EXPECT_NE(std::hash<HotKeyBinding>{}(HotKeyBinding(19, 0x300)),
              std::hash<HotKeyBinding>{}(HotKeyBinding(0x300, 19)));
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
    const auto de = KeyboardLayout::fromNames("evdev", "pc105", "de");
    ASSERT_TRUE(de.has_value());
    // The US Y position types Z on a German layout.
    EXPECT_EQ(HotKeyBinding::keyName(16, de), "Z");
    EXPECT_EQ(HotKeyBinding::keyName(16, us()), "Y");
}

} // namespace
} // namespace kp
