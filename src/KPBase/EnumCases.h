#pragma once

// The one way to list and name the cases of an enumeration. An enumeration specialises EnumCases with
// the list of its cases in declared order (`all`); one whose stored or coded form is the case name also
// offers rawValue(E), found by argument-dependent lookup, and `fromRawValue` then reads it back. An
// enumeration that only needs printing may give its names beside the cases (`names`) for `caseName`.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace kp {

template <class E>
struct EnumCases; // static constexpr std::array<E, N> all; optionally std::array<std::string_view, N> names

template <class E>
concept ListedEnumeration = std::is_enum_v<E> && requires {
    EnumCases<E>::all;
};

template <ListedEnumeration E> inline constexpr auto allCases = EnumCases<E>::all;

// The case whose name, as `name` gives it, equals `text` character for character.
template <ListedEnumeration E, class Name>
[[nodiscard]] constexpr std::optional<E> caseNamed(std::string_view text, Name name) {
    for (E e : allCases<E>) {
        if (name(e) == text) return e;
    }
    return std::nullopt;
}

template <ListedEnumeration E> [[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view text) {
    return caseNamed<E>(text, [](E e) { return rawValue(e); });
}

template <ListedEnumeration E>
requires requires {
    EnumCases<E>::names;
}
[[nodiscard]] constexpr std::string_view caseName(E value) {
    static_assert(EnumCases<E>::names.size() == EnumCases<E>::all.size());
    for (std::size_t i = 0; i < allCases<E>.size(); ++i) {
        if (allCases<E>[i] == value) return EnumCases<E>::names[i];
    }
    return {};
}

} // namespace kp
