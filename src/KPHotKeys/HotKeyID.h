#pragma once

#include "KPBase/EnumCases.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kp {

struct HotKeyBinding;

// The actions a global hot key can start, in the order the settings list them. The numeric identifier a
// hot key is registered under is the position in that order plus one.
enum class HotKeyID : std::uint8_t {
    captureArea,
    captureFullscreen,
    captureWindow,
    captureScrolling,
    captureRepeat,
    captureDelayed,
    recogniseText,
    showApp,
};

template <> struct EnumCases<HotKeyID> {
    static constexpr std::array all{
        HotKeyID::captureArea,      HotKeyID::captureFullscreen, HotKeyID::captureWindow,
        HotKeyID::captureScrolling, HotKeyID::captureRepeat,     HotKeyID::captureDelayed,
        HotKeyID::recogniseText,    HotKeyID::showApp,
    };
};

namespace HotKeyIDs {

[[nodiscard]] std::string_view rawValue(HotKeyID id);
// Exact, case-sensitive match of a raw value.
[[nodiscard]] std::optional<HotKeyID> fromRawValue(std::string_view raw);
[[nodiscard]] QString label(HotKeyID id);
[[nodiscard]] std::optional<HotKeyBinding> defaultBinding(HotKeyID id);
[[nodiscard]] constexpr std::uint32_t registrationID(HotKeyID id) {
    return static_cast<std::uint32_t>(id) + 1;
}
[[nodiscard]] std::optional<HotKeyID> fromRegistrationID(std::uint32_t registrationID);

} // namespace HotKeyIDs
} // namespace kp
