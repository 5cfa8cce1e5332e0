#include "KPX11/X11HotKeyShim.h"

#include "KPX11/X11KeyCodes.h"

namespace kp {

X11HotKeyShim::X11HotKeyShim() {
    if (auto session = X11Session::fromApplication()) {
        connection_ = session->connection();
        // Qt opens the display's default screen; the root window of a grab must be that screen's.
        const xcb_window_t root = session->root();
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

std::int32_t X11HotKeyShim::installHandler(kp_hotkey_handler_fn fn, void* userData, HandlerRef* out) {
    if (!out) return KP_HOTKEY_PARAM_ERR;
    kp_hotkey_handler* handler = nullptr;
    const std::int32_t status = kp_install_hotkey_handler(connection_, screenNumber_, fn, userData, &handler);
    if (status != KP_HOTKEY_OK) return status;
    handler_ = handler;
    auto offer = [this](const xcb_generic_event_t& event) {
        return kp_hotkey_handle_event(handler_, &event) != 0;
    };
    pressHandler_ = filter_.addHandler(XCB_KEY_PRESS, offer);
    releaseHandler_ = filter_.addHandler(XCB_KEY_RELEASE, offer);
    *out = handler;
    return KP_HOTKEY_OK;
}

void X11HotKeyShim::removeHandler(HandlerRef handler) {
    if (!handler || handler != handler_) return;
    filter_.removeHandler(pressHandler_);
    filter_.removeHandler(releaseHandler_);
    kp_remove_hotkey_handler(handler_);
    handler_ = nullptr;
}

std::int32_t X11HotKeyShim::registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) {
    if (!out || !handler_) return KP_HOTKEY_PARAM_ERR;
    const auto keycode = X11KeyCodes::x11KeyCode(binding.keyCode);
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
