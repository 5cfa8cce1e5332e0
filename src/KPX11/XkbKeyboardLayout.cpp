#include "KPX11/XkbKeyboardLayout.h"

#include "KPX11/X11KeyCodes.h"
#include "KPX11/X11Session.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace kp::XkbKeyboardLayout {
namespace {

struct ContextDeleter {
    void operator()(xkb_context* c) const noexcept { xkb_context_unref(c); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const noexcept { xkb_state_unref(s); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;

std::shared_ptr<xkb_keymap> own(xkb_keymap* keymap) {
    if (!keymap) return nullptr;
    return std::shared_ptr<xkb_keymap>(keymap, &xkb_keymap_unref);
}

Context newContext() {
    return Context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
}

std::optional<char32_t> character(xkb_keymap* keymap, unsigned layoutIndex, xcb_keycode_t keycode) {
    State state{xkb_state_new(keymap)};
    if (!state) return std::nullopt;
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layoutIndex);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), keycode);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    const std::uint32_t c = xkb_keysym_to_utf32(sym);
    // Control characters (Return, Tab, Escape) and keys without a character have no printable name.
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    return static_cast<char32_t>(c);
}

// Qt hands over the X key code of a key event as its native scan code.
KeyboardLayout layoutOf(std::shared_ptr<xkb_keymap> keymap, unsigned layoutIndex) {
    return KeyboardLayout(
        [keymap = std::move(keymap), layoutIndex](std::uint16_t keyCode) -> std::optional<char32_t> {
            const auto x11 = X11KeyCodes::x11KeyCode(keyCode);
            if (!x11) return std::nullopt;
            return character(keymap.get(), layoutIndex, *x11);
        },
        [](std::uint32_t nativeScanCode) -> std::optional<std::uint16_t> {
            if (nativeScanCode > 255) return std::nullopt;
            return X11KeyCodes::virtualKeyCode(static_cast<xcb_keycode_t>(nativeScanCode));
        });
}

} // namespace

std::optional<KeyboardLayout> fromNames(const std::string& rules, const std::string& model,
                                        const std::string& layout, const std::string& variant) {
    Context context = newContext();
    if (!context) return std::nullopt;
    const xkb_rule_names names{rules.c_str(), model.c_str(), layout.c_str(), variant.c_str(), ""};
    auto keymap = own(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    return layoutOf(std::move(keymap), 0);
}

std::optional<KeyboardLayout> fromServer(xcb_connection_t* connection) {
    if (!connection) return std::nullopt;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr)) {
        return std::nullopt;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return std::nullopt;
    Context context = newContext();
    if (!context) return std::nullopt;
    auto keymap =
        own(xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    unsigned layoutIndex = 0;
    if (State state{xkb_x11_state_new_from_device(keymap.get(), connection, device)}) {
        layoutIndex = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    }
    return layoutOf(std::move(keymap), layoutIndex);
}

std::optional<KeyboardLayout> current() {
    auto session = X11Session::fromApplication();
    if (!session) return std::nullopt;
    return fromServer(session->connection());
}

} // namespace kp::XkbKeyboardLayout
