#pragma once
// Keyboard layouts compiled by xkbcommon, whichever desktop hands over the keymap: from rule names, from
// a keymap's text as a Wayland compositor sends it, or from a compiled keymap. Key codes are xkbcommon's
// (evdev codes plus 8), which X servers and Wayland compositors alike use and Qt gives key events as their
// native scan codes.

#include "KPHotKeys/KeyboardLayout.h"

#include <cstdint>
#include <optional>
#include <string>

struct xkb_keymap;

namespace kp::XkbLayouts {

// Compiled from rule names ("evdev", "pc105", "us"), the environment's defaults left out.
std::optional<KeyboardLayout> fromNames(const std::string& rules, const std::string& model,
                                        const std::string& layout, const std::string& variant = {});
// The layout xkbcommon compiles when a compositor is given no names: the XKB_DEFAULT_* variables of the
// environment, else its built-in default.
std::optional<KeyboardLayout> fromDefaults();
// From the text of a keymap (the xkb_v1 format).
std::optional<KeyboardLayout> fromKeymapText(const std::string& text);
// Over a compiled keymap, in one of its layout groups; takes a reference of its own.
KeyboardLayout fromKeymap(xkb_keymap* keymap, unsigned layoutIndex);

// Between the stored keyboard positions of bindings and xkbcommon's key codes; none for a position or
// a code the table lacks.
[[nodiscard]] std::optional<std::uint32_t> keyCode(std::uint16_t position);
[[nodiscard]] std::optional<std::uint16_t> position(std::uint32_t keyCode);

} // namespace kp::XkbLayouts
