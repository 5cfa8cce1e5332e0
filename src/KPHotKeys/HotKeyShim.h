#pragma once
// The system calls the hot-key centre makes, behind a seam so that the centre can be tested without an
// X server. Statuses are those of the C shim: 0, -50 for a bad argument, -9878 when another client holds
// the combination, else the X error code.

#include "CHotKeyShim/CHotKeyEvents.h"
#include "KPHotKeys/HotKeyBinding.h"

#include <cstdint>

namespace kp {

class HotKeyShim {
public:
    using HandlerRef = void*;
    using HotKeyRef = void*;

    virtual ~HotKeyShim() = default;

    virtual std::int32_t installHandler(kp_hotkey_handler_fn fn, void* userData, HandlerRef* out) = 0;
    virtual void removeHandler(HandlerRef handler) = 0;
    virtual std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) = 0;
    virtual void unregisterHotKey(HotKeyRef hotKey) = 0;
};

} // namespace kp
