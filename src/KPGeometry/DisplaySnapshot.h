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
        : displayID_(displayID), uuid_(std::move(uuid)), frame_(frame), scale_(scale), isPrimary_(isPrimary),
          localizedName_(std::move(localizedName)) {}

    // The window system's identifier of the display; also the snapshot's identity.
    [[nodiscard]] std::uint32_t displayID() const noexcept { return displayID_; }
    [[nodiscard]] std::uint32_t id() const noexcept { return displayID_; }
    [[nodiscard]] const std::optional<std::string>& uuid() const noexcept { return uuid_; }
    // The frame in the y-down screen space of the snapshot's topology.
    [[nodiscard]] const ScreenRect& frame() const noexcept { return frame_; }
    // Pixels per point.
    [[nodiscard]] PixelScale scale() const noexcept { return scale_; }
    [[nodiscard]] bool isPrimary() const noexcept { return isPrimary_; }
    [[nodiscard]] const std::optional<std::string>& localizedName() const noexcept { return localizedName_; }

    friend bool operator==(const DisplaySnapshot&, const DisplaySnapshot&) = default;

private:
    std::uint32_t displayID_ = 0;
    std::optional<std::string> uuid_;
    ScreenRect frame_;
    PixelScale scale_;
    bool isPrimary_ = false;
    std::optional<std::string> localizedName_;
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
