/*
 * Checks the fixed set of hot key actions and the key-plus-modifiers binding that each may have.
 * HotKeyID values map to raw values and registration numbers and back, with nullopt for unknown
 * input. Bindings translate between Qt modifiers and Carbon-style bits, and have a JSON form whose
 * decoder rejects bad input without throwing. The last test reads a desktop's own shortcut
 * description into a QKeySequence.
 */
#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/HotKeyID.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

TEST(HotKeyID, CasesRawValuesAndDefaults) {
    // Fatal on purpose: the loop below indexes eight entries and would run past the end of a
    // shorter list.
    ASSERT_EQ(allCases<HotKeyID>.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const HotKeyID id = allCases<HotKeyID>[i];
        EXPECT_EQ(HotKeyIDs::fromRawValue(HotKeyIDs::rawValue(id)), id);
        // Registration numbers are the index plus one, so 1 to 8 are valid and both 0 and 9 must
        // be refused.
        EXPECT_EQ(HotKeyIDs::registrationID(id), i + 1);
        EXPECT_EQ(HotKeyIDs::fromRegistrationID(i + 1), id);
    }
    EXPECT_EQ(HotKeyIDs::fromRawValue("CaptureArea"), std::nullopt);
    EXPECT_EQ(HotKeyIDs::fromRegistrationID(0), std::nullopt);
    EXPECT_EQ(HotKeyIDs::fromRegistrationID(9), std::nullopt);
    EXPECT_EQ(HotKeyIDs::label(HotKeyID::recogniseText), "Recognise text (OCR)");
    // 0x300 is 0x100 for Ctrl plus 0x200 for Shift. The window capture below adds 0x1000 for
    // Super.
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::captureArea), HotKeyBinding(19, 0x300));
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::captureWindow), HotKeyBinding(23, 0x1300));
    // Not every action has a default, so callers must handle nullopt.
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::captureDelayed), std::nullopt);
    EXPECT_EQ(HotKeyIDs::defaultBinding(HotKeyID::showApp), std::nullopt);
}

TEST(HotKeyBinding, ModifierMappingKeepsOnlyTheFourModifiers) {
    // Ctrl is command, Meta (Super) is control, Alt is option.
    EXPECT_EQ(HotKeyBinding(19, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier).modifiers,
              0x300u);
    // Both modifiers fall outside the four supported ones, so nothing remains and the binding
    // equals one pressed without modifiers.
    EXPECT_EQ(HotKeyBinding(19, Qt::KeypadModifier | Qt::GroupSwitchModifier).modifiers, 0u);
    EXPECT_EQ(HotKeyBinding::carbonModifiers(Qt::MetaModifier), HotKeyBinding::super);
    EXPECT_EQ(HotKeyBinding::carbonModifiers(Qt::AltModifier), HotKeyBinding::alt);
    EXPECT_EQ(HotKeyBinding(0, 0x1B00u | 0x4000u | 0x1u).qtModifiers(),
              Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
}

TEST(HotKeyBinding, PermissibleNeedsCtrlAltOrSuper) {
    struct Case {
        std::uint32_t modifiers;
        bool permissible;
    };
    // Shift alone (0x200) does not qualify, while Ctrl (0x100), Alt (0x800) or Super (0x1000) each
    // suffice alone. Extra modifiers do no harm, as 0x1300 shows.
    for (const Case c : {Case{0, false}, Case{0x200, false}, Case{0x800, true}, Case{0x100, true},
                         Case{0x1000, true}, Case{0x1300, true}}) {
        EXPECT_EQ(HotKeyBinding(19, c.modifiers).isPermissible(), c.permissible) << c.modifiers;
    }
}

TEST(HotKeyBinding, JSONCodedForm) {
    // JSON holds the modifier bits in decimal: 768 is 0x300, and 4864 below is 0x1300.
    EXPECT_EQ(HotKeyBinding(19, 768).toJSON().dump(), R"({"keyCode":19,"modifiers":768})");
    using J = nlohmann::ordered_json;
    EXPECT_EQ(HotKeyBinding::fromJSON(J::parse(R"({"modifiers":4864,"keyCode":23})")),
              HotKeyBinding(23, 0x1300));
    // Numbers that do not fit, such as 70000 or 2^32, are refused and not truncated. A missing
    // key, a fraction, text or an array also gives nullopt, so a caller needs no exception
    // handling for these.
    for (const char* bad :
         {R"({"keyCode":70000,"modifiers":256})", R"({"keyCode":19})", R"({"modifiers":256})",
          R"({"keyCode":-1,"modifiers":256})", R"({"keyCode":19,"modifiers":4294967296})",
          R"({"keyCode":"19","modifiers":256})", R"({"keyCode":1.5,"modifiers":256})", "[19,256]"}) {
        EXPECT_EQ(HotKeyBinding::fromJSON(J::parse(bad)), std::nullopt) << bad;
    }
    // The same two numbers in swapped roles should hash apart. A plain sum or xor of the fields
    // would make them collide.
    EXPECT_NE(std::hash<HotKeyBinding>{}(HotKeyBinding(19, 0x300)),
              std::hash<HotKeyBinding>{}(HotKeyBinding(0x300, 19)));
}

} // namespace
} // namespace kp

namespace kp {
namespace {

// What a desktop says it assigned, as a menu shows it; a description Qt cannot read shows no keys at all
// rather than a garbled one.
TEST(HotKeyBinding, TheKeysOfADesktopsTriggerDescription) {
    // Modifier names are read regardless of case, and LOGO means the same key as Meta. One unknown
    // word such as HYPER voids the whole sequence, because dropping just that word would show a
    // shortcut that the desktop did not assign.
    const struct {
        const char* description;
        QKeySequence keys;
    } cases[] = {
        {"Ctrl+Alt+P", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P)},
        {"CTRL+SHIFT+2", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2)},
        {"CTRL+SHIFT+LOGO+5", QKeySequence(Qt::META | Qt::CTRL | Qt::SHIFT | Qt::Key_5)},
        {"Meta+Print", QKeySequence(Qt::META | Qt::Key_Print)},
        {"", QKeySequence()},
        {"Press the big red button", QKeySequence()},
        {"CTRL+HYPER+x", QKeySequence()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keysOfTrigger(QString::fromUtf8(c.description)), c.keys) << c.description;
}

} // namespace
} // namespace kp
