#pragma once

#include "KPBase/EnumCases.h"

#include <array>
#include <optional>
#include <string_view>

namespace kp {

// Whether the mouse pointer is drawn into the shot.
enum class CursorPolicy { include, exclude };

template <> struct EnumCases<CursorPolicy> {
    static constexpr std::array all{CursorPolicy::include, CursorPolicy::exclude};
};

namespace CursorPolicies {

constexpr std::string_view rawValue(CursorPolicy policy) {
    return policy == CursorPolicy::include ? "include" : "exclude";
}

// Exact match only: "Include" gives none.
constexpr std::optional<CursorPolicy> fromRawValue(std::string_view text) {
    return caseNamed<CursorPolicy>(text, &rawValue);
}
} // namespace CursorPolicies

} // namespace kp
