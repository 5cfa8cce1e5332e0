/*
 * Obtains a keyboard layout through xkbcommon, either from rule names or from the core keyboard of
 * a live X server, and leaves the conversion to XkbLayouts in both cases. On the server path each
 * step needs the ones before it: extension, device, context, keymap, state. A failure up to the
 * keymap means no layout, while a missing state only loses the active group.
 */
#include "KPX11/XkbKeyboardLayout.h"

#include "KPHotKeys/XkbLayouts.h"
#include "KPX11/X11Session.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace kp::XkbKeyboardLayout {

std::optional<KeyboardLayout> fromNames(const std::string& rules, const std::string& model,
                                        const std::string& layout, const std::string& variant) {
    return XkbLayouts::fromNames(rules, model, layout, variant);
}

std::optional<KeyboardLayout> fromServer(xcb_connection_t* connection) {
    if (!connection) return std::nullopt;
    // The extension must be negotiated on the connection before the other xkbcommon-x11 calls will
    // work. The null pointers decline the version, event and error numbers it could report.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr)) {
        return std::nullopt;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return std::nullopt;
    // The flag keeps environment variables from supplying default layout names.
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    if (!context) return std::nullopt;
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!keymap) return std::nullopt;
    unsigned layoutIndex = 0;
    const std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
        xkb_x11_state_new_from_device(keymap.get(), connection, device), &xkb_state_unref);
    // The effective layout is the group in use now: with "us,de" configured and German active the
    // index is 1. Without a state the first group, 0, is used.
    if (state) layoutIndex = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    return XkbLayouts::fromKeymap(keymap.get(), layoutIndex);
}

std::optional<KeyboardLayout> current() {
    auto session = X11Session::fromApplication();
    if (!session) return std::nullopt;
    return fromServer(session->connection());
}

} // namespace kp::XkbKeyboardLayout
