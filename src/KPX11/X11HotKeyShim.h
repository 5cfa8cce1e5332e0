#pragma once
// Hot keys as passive key grabs on Qt's own X connection; the grab's key events are taken out of Qt's
// event stream by the application's native event filter.

#include "CHotKeyShim/CHotKeyShim.h"
#include "KPHotKeys/HotKeyShim.h"
#include "KPX11/X11EventFilter.h"
#include "KPX11/X11Session.h"

namespace kp {

class X11HotKeyShim final : public HotKeyShim {
public:
    X11HotKeyShim();
    // For tests that bring their own connection and feed its events to `filter()` themselves.
    X11HotKeyShim(xcb_connection_t* connection, int screenNumber);
    ~X11HotKeyShim() override;
    X11HotKeyShim(const X11HotKeyShim&) = delete;
    X11HotKeyShim& operator=(const X11HotKeyShim&) = delete;

    std::int32_t installHandler(Handler handler, HandlerRef* out) override;
    void removeHandler(HandlerRef handler) override;
    std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) override;
    void unregisterHotKey(HotKeyRef hotKey) override;

    X11EventFilter& filter() { return filter_; }

private:
    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    static kp_hotkey_status released(const kp_hotkey_event* event, void* shim);

    kp_hotkey_handler* handler_ = nullptr;
    Handler fired_;
    X11EventFilter filter_;
    X11EventFilter::HandlerID pressHandler_ = 0;
    X11EventFilter::HandlerID releaseHandler_ = 0;
};

} // namespace kp
