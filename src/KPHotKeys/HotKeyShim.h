#pragma once
// The desktop calls the hot-key centre makes, behind a seam so that the centre can be tested without a
// desktop. Each backend reaches its own: key grabs on an X server, or a desktop portal's shortcuts, where
// the desktop rather than the program has the last word on the keys.

#include "KPHotKeys/HotKeyBinding.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kp {

class HotKeyShim {
public:
    using HandlerRef = void*;
    using HotKeyRef = void*;
    // Called with the registration number of each hot key that fires.
    using Handler = std::function<void(std::uint32_t registrationID)>;

    // The statuses every backend shares; any other is a code of the backend's own, shown as it is.
    static constexpr std::int32_t ok = 0;
    static constexpr std::int32_t badArgument = -50;
    // Another program holds the combination.
    static constexpr std::int32_t heldElsewhere = -9878;
    // The desktop sets no keys for programs at all.
    static constexpr std::int32_t unavailable = -1;

    virtual ~HotKeyShim() = default;

    virtual std::int32_t installHandler(Handler handler, HandlerRef* out) = 0;
    virtual void removeHandler(HandlerRef handler) = 0;
    virtual std::int32_t registerHotKey(const HotKeyBinding& binding, std::uint32_t id, HotKeyRef* out) = 0;
    virtual void unregisterHotKey(HotKeyRef hotKey) = 0;

    // Where the desktop assigns the keys: the keys it assigned to a registration as it describes them,
    // empty when it assigned none. Nothing until it has said, and nothing where the registered
    // combination is itself what fires.
    [[nodiscard]] virtual std::optional<QString> assignedTrigger(std::uint32_t id) const {
        (void)id;
        return std::nullopt;
    }
    // Called whenever the desktop's assignments change.
    virtual void watchAssignments(std::function<void()> changed) { (void)changed; }
};

} // namespace kp
