#pragma once
// Hot keys where the desktop offers programs no way to bind global keys: the handler is in place, and
// every combination is refused, so that menus and the Shortcuts pane show none as working. The capture
// commands are bound in the desktop's own keyboard settings instead, to the command-line actions.

#include "KPHotKeys/HotKeyShim.h"

namespace kp {

class WaylandHotKeyShim final : public HotKeyShim {
public:
    std::int32_t installHandler(Handler, HandlerRef* out) override {
        *out = this;
        return 0;
    }
    void removeHandler(HandlerRef) override {}
    std::int32_t registerHotKey(const HotKeyBinding&, std::uint32_t, HotKeyRef*) override {
        return unavailable;
    }
    void unregisterHotKey(HotKeyRef) override {}
};

} // namespace kp
