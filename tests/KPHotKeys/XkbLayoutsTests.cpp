// Key names from each way a desktop hands over its keymap: the US Y position types Z on a German layout.
#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/XkbLayouts.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace kp {
namespace {

// A keymap's text as a compositor sends it to its clients.
std::string keymapText(const char* layout) {
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    const std::unique_ptr<char, decltype(&free)> text(
        xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &free);
    return text.get();
}

std::optional<KeyboardLayout> germanFromDefaults() {
    qputenv("XKB_DEFAULT_LAYOUT", "de");
    auto layout = XkbLayouts::fromDefaults();
    qunsetenv("XKB_DEFAULT_LAYOUT");
    return layout;
}

TEST(XkbLayouts, everySourceOfAKeymapNamesItsKeysByItsLayout) {
    const struct {
        const char* source;
        std::optional<KeyboardLayout> layout;
    } cases[] = {
        {"names", XkbLayouts::fromNames("evdev", "pc105", "de")},
        {"keymap text", XkbLayouts::fromKeymapText(keymapText("de"))},
        {"environment defaults", germanFromDefaults()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.layout.has_value()) << c.source;
        EXPECT_EQ(HotKeyBinding::keyName(16, c.layout), "Z") << c.source;
        EXPECT_EQ(HotKeyBinding(19, HotKeyBinding::ctrl | HotKeyBinding::shift).displayString(c.layout),
                  "Ctrl+Shift+2")
            << c.source;
        // Qt hands over xkbcommon's key codes as the native scan codes of key events.
        EXPECT_EQ(c.layout->position(11), 19) << c.source;
        EXPECT_EQ(c.layout->position(0x1000b), std::nullopt) << c.source;
    }
}

TEST(XkbLayouts, aKeymapThatDoesNotCompileGivesNoLayout) {
    EXPECT_FALSE(XkbLayouts::fromKeymapText("").has_value());
    EXPECT_FALSE(XkbLayouts::fromKeymapText("xkb_keymap { nonsense").has_value());
}

} // namespace
} // namespace kp
