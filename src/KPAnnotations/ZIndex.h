#pragma once

#include <compare>
#include <functional>

namespace kp {

// Stacking value of one annotation; a higher value is drawn later, on top.
struct ZIndex {
    double value = 0;

    [[nodiscard]] static constexpr ZIndex between(ZIndex a, ZIndex b) { return {(a.value + b.value) * 0.5}; }

    friend constexpr bool operator==(ZIndex a, ZIndex b) { return a.value == b.value; }
    friend constexpr std::partial_ordering operator<=>(ZIndex a, ZIndex b) { return a.value <=> b.value; }
};

} // namespace kp

template <> struct std::hash<kp::ZIndex> {
    // +0 and -0 compare equal, so they must hash alike.
    std::size_t operator()(kp::ZIndex z) const noexcept {
        return std::hash<double>{}(z.value == 0 ? 0.0 : z.value);
    }
};
