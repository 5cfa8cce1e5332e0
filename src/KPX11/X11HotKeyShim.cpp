/*
 * Turns key grabs held by the C shim into calls of one C++ callback. A handler must be installed
 * before a hot key can be registered, since each registration hangs on it. From then on key
 * presses and releases go from the event filter to the C shim, which says whether it took them,
 * and a hot key's id comes back through a static function to the stored callback.
 */
#include "KPX11/X11HotKeyShim.h"

#include "KPX11/X11KeyCodes.h"

namespace kp {

// The C shim's statuses pass through as they are.
static_assert(KP_HOTKEY_OK == HotKeyShim::ok && KP_HOTKEY_PARAM_ERR == HotKeyShim::badArgument &&
              KP_HOTKEY_EXISTS == HotKeyShim::heldElsewhere);

X11HotKeyShim::X11HotKeyShim() {
    if (auto session = X11Session::fromApplication()) {
        connection_ = session->connection();
        // Qt opens the display's default screen; the root window of a grab must be that screen's.
        const xcb_window_t root = session->root();
        // The C shim takes the screen as an index while the session knows its root window, so the
        // screens are counted until the roots match: a match on the second gives 1.
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
            if (it.data->root == root) {
                screenNumber_ = i;
                break;
            }
        }
    }
}

X11HotKeyShim::X11HotKeyShim(xcb_connection_t* connection, int screenNumber)
    : connection_(connection), screenNumber_(screenNumber) {}

X11HotKeyShim::~X11HotKeyShim() {
    if (handler_) removeHandler(handler_);
}

kp_hotkey_status X11HotKeyShim::released(const kp_hotkey_event* event, void* shim) {
    std::uint32_t id = 0;
    // The C shim hands over only its own events; the check keeps a stray one from firing a command.
    if (kp_hotkey_id_from_event(event, &id) != KP_HOTKEY_OK) return KP_HOTKEY_OK;
    auto* self = static_cast<X11HotKeyShim*>(shim);
    if (self->fired_) self->fired_(id);
    return KP_HOTKEY_OK;
}

std::int32_t X11HotKeyShim::installHandler(Handler handler, HandlerRef* out) {
    if (!out) return KP_HOTKEY_PARAM_ERR;
    kp_hotkey_handler* installed = nullptr;
    const std::int32_t status =
        kp_install_hotkey_handler(connection_, screenNumber_, &X11HotKeyShim::released, this, &installed);
    // On failure nothing is stored or hooked into the filter, and the caller's `out` is left as it
    // was.
    if (status != KP_HOTKEY_OK) return status;
    handler_ = installed;
    fired_ = std::move(handler);
    auto offer = [this](const xcb_generic_event_t& event) {
        return kp_hotkey_handle_event(handler_, &event) != 0;
    };
    pressHandler_ = filter_.addHandler(XCB_KEY_PRESS, offer);
    releaseHandler_ = filter_.addHandler(XCB_KEY_RELEASE, offer);
    *out = installed;
    return KP_HOTKEY_OK;
}

void X11HotKeyShim::removeHandler(HandlerRef handler) {
    // The handle is null after a removal, so the destructor may follow an explicit one.
    if (!handler || handler != handler_) return;
    // The filter's entries go first because they pass `handler_` to the C shim.
    filter_.removeHandler(pressHandler_);
    filter_.removeHandler(releaseHandler_);
    kp_remove_hotkey_handler(handler_);
    handler_ = nullptr;
    fired_ = nullptr;
}

std::int32_t X11HotKeyShim::registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) {
    if (!out || !handler_) return KP_HOTKEY_PARAM_ERR;
    const auto keycode = X11KeyCodes::x11KeyCode(binding.keyCode);
    // A position without an X key code is refused before a grab is tried.
    if (!keycode) return KP_HOTKEY_PARAM_ERR;
    kp_hotkey* hotKey = nullptr;
    const std::int32_t status =
        kp_register_hotkey(handler_, *keycode, X11KeyCodes::x11Modifiers(binding), id, &hotKey);
    if (status == KP_HOTKEY_OK) *out = hotKey;
    return status;
}

void X11HotKeyShim::unregisterHotKey(HotKeyRef hotKey) {
    // A handler removed first has released its hot keys already.
    if (hotKey && handler_) kp_unregister_hotkey(static_cast<kp_hotkey*>(hotKey));
}

} // namespace kp
