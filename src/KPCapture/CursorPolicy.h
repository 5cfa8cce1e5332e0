#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kp {

// Whether the mouse pointer is drawn into the shot.
enum class CursorPolicy { include, exclude };

namespace CursorPolicies {
inline constexpr std::array<CursorPolicy, 2> allCases{CursorPolicy::include, CursorPolicy::exclude};

constexpr std::string_view rawValue(CursorPolicy policy) {
    return policy == CursorPolicy::include ? "include" : "exclude";
}

// Exact match only: "Include" gives none.
constexpr std::optional<CursorPolicy> fromRawValue(std::string_view text) {
    for (CursorPolicy p : allCases) {
        if (rawValue(p) == text) return p;
    }
    return std::nullopt;
}
} // namespace CursorPolicies

} // namespace kp
