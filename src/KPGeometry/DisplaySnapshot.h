#pragma once

#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ScreenRect.h"
#include "KPGeometry/detail/Hashing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kp {

// One display at one moment, as its topology saw it.
class DisplaySnapshot {
public:
    DisplaySnapshot() = default;
    DisplaySnapshot(std::uint32_t displayID, std::optional<std::string> uuid, ScreenRect frame,
                    PixelScale scale, bool isPrimary, std::optional<std::string> localizedName)
        : m_displayID(displayID), m_uuid(std::move(uuid)), m_frame(frame), m_scale(scale),
          m_isPrimary(isPrimary), m_localizedName(std::move(localizedName)) {}

    // The window system's identifier of the display; also the snapshot's identity.
    [[nodiscard]] std::uint32_t displayID() const noexcept { return m_displayID; }
    [[nodiscard]] std::uint32_t id() const noexcept { return m_displayID; }
    [[nodiscard]] const std::optional<std::string>& uuid() const noexcept { return m_uuid; }
    // The frame in the y-down screen space of the snapshot's topology.
    [[nodiscard]] const ScreenRect& frame() const noexcept { return m_frame; }
    // Pixels per point.
    [[nodiscard]] PixelScale scale() const noexcept { return m_scale; }
    [[nodiscard]] bool isPrimary() const noexcept { return m_isPrimary; }
    [[nodiscard]] const std::optional<std::string>& localizedName() const noexcept { return m_localizedName; }

    friend bool operator==(const DisplaySnapshot&, const DisplaySnapshot&) = default;

private:
    std::uint32_t m_displayID = 0;
    std::optional<std::string> m_uuid;
    ScreenRect m_frame;
    PixelScale m_scale;
    bool m_isPrimary = false;
    std::optional<std::string> m_localizedName;
};

// {"displayID", "uuid" (only when present), "frame", "scale", "isPrimary", "localizedName" (only when
// present)}
void to_json(nlohmann::ordered_json& j, const DisplaySnapshot& d);
void from_json(const nlohmann::ordered_json& j, DisplaySnapshot& d);

} // namespace kp

template <> struct std::hash<kp::DisplaySnapshot> {
    std::size_t operator()(const kp::DisplaySnapshot& d) const noexcept {
        return kp::detail::hashAll(d.displayID(), d.uuid(), d.frame(), d.scale(), d.isPrimary(),
                                   d.localizedName());
    }
};
