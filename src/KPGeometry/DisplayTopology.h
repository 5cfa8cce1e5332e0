#pragma once

#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/ScreenPoint.h"
#include "KPGeometry/ScreenRect.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kp {

// Every display at one moment. Two vertical conventions meet here: a y-up desktop (y grows upward from the
// bottom of the union of the displays; the `bottomUp…` side of the flips below) and the y-down screen space
// (the `topDown…` side) that captures, selections and window lookups use, whose y = 0 is the top edge of that
// union.
class DisplayTopology {
public:
    DisplayTopology() = default;
    DisplayTopology(std::vector<DisplaySnapshot> displays, ScreenRect globalYUpBounds)
        : displays_(std::move(displays)), globalYUpBounds_(globalYUpBounds) {}

    // No displays and the zero rectangle as bounds.
    static const DisplayTopology empty;

    // In the window system's order, primary first.
    [[nodiscard]] const std::vector<DisplaySnapshot>& displays() const noexcept { return displays_; }
    // The union of the display frames in the y-up convention (origin at its bottom-left).
    [[nodiscard]] const ScreenRect& globalYUpBounds() const noexcept { return globalYUpBounds_; }

    // The first display marked primary, else the first display.
    [[nodiscard]] std::optional<DisplaySnapshot> primary() const;
    // The union of the display frames (y-down); the zero rectangle without displays.
    [[nodiscard]] ScreenRect globalBounds() const noexcept;
    [[nodiscard]] std::optional<DisplaySnapshot> display(std::uint32_t id) const;
    [[nodiscard]] std::optional<DisplaySnapshot> display(std::string_view uuid) const;
    [[nodiscard]] std::optional<DisplaySnapshot> display(ScreenPoint containing) const;
    // The display sharing the largest area with r; the earlier display wins a tie, and a rectangle
    // that shares no area with any display has none.
    [[nodiscard]] std::optional<DisplaySnapshot> dominantDisplay(const ScreenRect& r) const;
    // True when r shares area with at least two displays whose scales are not all equal.
    [[nodiscard]] bool spansMixedScales(const ScreenRect& r) const noexcept;

    // The flips between the two conventions; each is its own inverse, and x, width and height never change.
    [[nodiscard]] constexpr ScreenPoint topDownPoint(ScreenPoint bottomUp) const noexcept {
        return flipped(bottomUp);
    }
    [[nodiscard]] constexpr ScreenPoint bottomUpPoint(ScreenPoint topDown) const noexcept {
        return flipped(topDown);
    }
    [[nodiscard]] constexpr ScreenRect topDownRect(const ScreenRect& bottomUp) const noexcept {
        return flipped(bottomUp);
    }
    [[nodiscard]] constexpr ScreenRect bottomUpRect(const ScreenRect& topDown) const noexcept {
        return flipped(topDown);
    }

    friend bool operator==(const DisplayTopology&, const DisplayTopology&) = default;

private:
    [[nodiscard]] constexpr LogicalPt flipMaxY() const noexcept { return globalYUpBounds_.maxY(); }
    [[nodiscard]] constexpr ScreenPoint flipped(ScreenPoint p) const noexcept {
        return {p.x, flipMaxY() - p.y};
    }
    [[nodiscard]] constexpr ScreenRect flipped(const ScreenRect& r) const noexcept {
        return {r.origin.x, flipMaxY() - (r.origin.y + r.size.height), r.size.width, r.size.height};
    }

    std::vector<DisplaySnapshot> displays_;
    ScreenRect globalYUpBounds_;
};

inline const DisplayTopology DisplayTopology::empty{};

// {"displays": [snapshot...], "globalCocoaBounds": rectangle}: the y-up bounds under the key stored files use
void to_json(nlohmann::ordered_json& j, const DisplayTopology& t);
void from_json(const nlohmann::ordered_json& j, DisplayTopology& t);

} // namespace kp

template <> struct std::hash<kp::DisplayTopology> {
    std::size_t operator()(const kp::DisplayTopology& t) const noexcept {
        std::size_t seed = t.displays().size();
        for (const auto& d : t.displays())
            kp::detail::hashCombine(seed, std::hash<kp::DisplaySnapshot>{}(d));
        kp::detail::hashCombine(seed, std::hash<kp::ScreenRect>{}(t.globalYUpBounds()));
        return seed;
    }
};
