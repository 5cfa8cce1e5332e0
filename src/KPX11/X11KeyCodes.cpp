/*
 * Translates hot-key bindings to and from X codes: key positions through the shared keyboard
 * table, modifiers through a table of bit pairs.
 */
#include "KPX11/X11KeyCodes.h"

#include "KPHotKeys/XkbLayouts.h"

#include <array>

namespace kp::X11KeyCodes {
namespace {

struct ModifierBit {
    std::uint32_t stored;
    std::uint16_t x11;
};

constexpr std::array<ModifierBit, 4> modifierBits = {{
    {HotKeyBinding::super, XCB_MOD_MASK_4},
    {HotKeyBinding::alt, XCB_MOD_MASK_1},
    {HotKeyBinding::shift, XCB_MOD_MASK_SHIFT},
    {HotKeyBinding::ctrl, XCB_MOD_MASK_CONTROL},
}};

} // namespace

std::optional<xcb_keycode_t> x11KeyCode(std::uint16_t keyCode) {
    // The X server's key codes are xkbcommon's, and none passes 255.
    const auto code = XkbLayouts::keyCode(keyCode);
    // A larger code would be cut to eight bits by the cast and name another key: 256 would become
    // 0.
    if (!code || *code > 255) return std::nullopt;
    return static_cast<xcb_keycode_t>(*code);
}

std::optional<std::uint16_t> virtualKeyCode(xcb_keycode_t x11KeyCode) {
    return XkbLayouts::position(x11KeyCode);
}

std::uint16_t x11Modifiers(const HotKeyBinding& binding) {
    std::uint16_t mask = 0;
    for (const auto& bit : modifierBits) {
        // Ctrl with Shift gives 4 | 1 = 5; stored bits outside the table are dropped.
        if (binding.modifiers & bit.stored) mask |= bit.x11;
    }
    return mask;
}

} // namespace kp::X11KeyCodes
