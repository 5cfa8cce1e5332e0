/*
 * Answers which display an identifier, point or rectangle belongs to by scanning the stored list
 * in order, so the order of the displays decides between equal candidates. Lookups hand back
 * copies, which stay valid after the topology is gone, and nullopt when nothing matches. The
 * rectangle queries measure shared area through overlapArea and disregard displays that share
 * none.
 */
#include "KPGeometry/DisplayTopology.h"

#include <algorithm>
#include <ranges>

namespace kp {

std::optional<DisplaySnapshot> DisplayTopology::primary() const {
    const auto it = std::ranges::find_if(displays_, &DisplaySnapshot::isPrimary);
    if (it != displays_.end()) return *it;
    if (!displays_.empty()) return displays_.front();
    return std::nullopt;
}

ScreenRect DisplayTopology::globalBounds() const noexcept {
    return unioned(displays_ | std::views::transform(&DisplaySnapshot::frame));
}

std::optional<DisplaySnapshot> DisplayTopology::display(std::uint32_t id) const {
    const auto it = std::ranges::find(displays_, id, &DisplaySnapshot::displayID);
    if (it == displays_.end()) return std::nullopt;
    return *it;
}

std::optional<DisplaySnapshot> DisplayTopology::display(std::string_view uuid) const {
    // A display without a uuid compares unequal to every string, even an empty one, so it is never
    // found here.
    const auto it =
        std::ranges::find_if(displays_, [&](const DisplaySnapshot& d) { return d.uuid() == uuid; });
    if (it == displays_.end()) return std::nullopt;
    return *it;
}

std::optional<DisplaySnapshot> DisplayTopology::display(ScreenPoint containing) const {
    const auto it = std::ranges::find_if(
        displays_, [&](const DisplaySnapshot& d) { return d.frame().contains(containing); });
    if (it == displays_.end()) return std::nullopt;
    return *it;
}

std::optional<DisplaySnapshot> DisplayTopology::dominantDisplay(const ScreenRect& r) const {
    if (displays_.empty()) return std::nullopt;
    const DisplaySnapshot* best = &displays_.front();
    double bestArea = best->frame().overlapArea(r);
    for (const auto& d : displays_ | std::views::drop(1)) {
        const double area = d.frame().overlapArea(r);
        // Strictly greater, so that overlaps of 300, 500 and 500 select the second display.
        if (area > bestArea) {
            best = &d;
            bestArea = area;
        }
    }
    if (bestArea > 0.0) return *best;
    return std::nullopt;
}

bool DisplayTopology::spansMixedScales(const ScreenRect& r) const noexcept {
    const DisplaySnapshot* first = nullptr;
    bool mixed = false;
    for (const auto& d : displays_) {
        // Written as a negation so that a NaN area is skipped as well as a zero one.
        if (!(d.frame().overlapArea(r) > 0.0)) continue;
        if (first == nullptr) {
            // Comparing with the first overlapping display is enough: scales 2, 2 and 1 differ at
            // the third.
            first = &d;
        } else if (!(d.scale() == first->scale())) {
            mixed = true;
        }
    }
    return mixed;
}

} // namespace kp
