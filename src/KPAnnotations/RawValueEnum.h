#pragma once

// Enumerations whose stored and coded form is the case name. Each such enumeration specialises
// EnumCases with the list of its cases in declared order and offers rawValue(E); the generic
// lookups below then work for all of them.

#include <array>
#include <optional>
#include <string_view>

namespace kp {

template <class E>
struct EnumCases;  // static constexpr std::array<E, N> all

template <class E>
inline constexpr auto allCases = EnumCases<E>::all;

template <class E>
[[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (E e : allCases<E>) {
        if (rawValue(e) == text) return e;
    }
    return std::nullopt;
}

}  // namespace kp
