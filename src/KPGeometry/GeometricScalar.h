#pragma once

#include "KPGeometry/detail/Hashing.h"

#include <QtGlobal>

#include <cmath>
#include <compare>
#include <concepts>
#include <string>
#include <string_view>

namespace kp {

enum class RoundingRule {
    toNearestOrAwayFromZero, // 2.5 -> 3, -2.5 -> -3
    toNearestOrEven,         // 2.5 -> 2
    up,                      // toward +infinity
    down,                    // toward -infinity
    towardZero,
    awayFromZero,
};

namespace detail {

// Adding the largest double below one half (instead of 0.5) keeps 0.49999999999999994 from rounding up.
[[nodiscard]] constexpr double roundHalfAwayFromZero(double x) noexcept {
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

[[nodiscard]] constexpr double roundHalfToEven(double x) noexcept {
    if (!std::isfinite(x)) return x;
    const double lower = std::floor(x);
    const double fraction = x - lower;
    if (fraction < 0.5) return lower;
    if (fraction > 0.5) return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

[[nodiscard]] constexpr double roundedBy(double x, RoundingRule rule) noexcept {
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
        return roundHalfAwayFromZero(x);
    case RoundingRule::toNearestOrEven:
        return roundHalfToEven(x);
    case RoundingRule::up:
        return std::ceil(x);
    case RoundingRule::down:
        return std::floor(x);
    case RoundingRule::towardZero:
        return std::trunc(x);
    case RoundingRule::awayFromZero:
        return x < 0 ? std::floor(x) : std::ceil(x);
    }
    return x;
}

// The value rounded to three decimals, as an integer when it is one, else the shortest text that
// reads back as the same double; the unit suffix follows with no space ("12px", "-0.125vp", "nanpx").
[[nodiscard]] std::string describeLength(double value, std::string_view suffix);

// The shortest fixed-point text that reads back as the same double ("2", "1.5", "nan", "-inf").
[[nodiscard]] std::string shortestText(double value);

} // namespace detail

// A length in one unit. A unit type derives from GeometricScalarOps, takes its constructors and names its
// `unitSuffix`; the value, construction from a double and everything else come from there, so a new unit
// type needs nothing more.
template <class T>
concept GeometricScalar = requires(T t, const T c, double d) {
    { t.value } -> std::same_as<double&>;
    T{d};
    { T::unitSuffix } -> std::convertible_to<std::string_view>;
};

template <class T> struct GeometricScalarOps {
    double value = 0.0;

    constexpr GeometricScalarOps() noexcept = default;
    // Implicit, as a bare number is a length in the unit its context expects.
    constexpr GeometricScalarOps(double v) noexcept : value(v) {}

    static const T zero;

    [[nodiscard]] constexpr T magnitude() const noexcept { return T{std::fabs(self().value)}; }
    [[nodiscard]] constexpr T
    rounded(RoundingRule rule = RoundingRule::toNearestOrAwayFromZero) const noexcept {
        return T{detail::roundedBy(self().value, rule)};
    }
    // min(max(value, lo), hi) in the order written, so a NaN value stays NaN.
    [[nodiscard]] constexpr T clamped(T lo, T hi) const noexcept {
        const double v = self().value;
        const double atLeastLo = v < lo.value ? lo.value : v;
        return T{hi.value < atLeastLo ? hi.value : atLeastLo};
    }
    [[nodiscard]] constexpr bool isFinite() const noexcept { return std::isfinite(self().value); }
    [[nodiscard]] constexpr qreal toQreal() const noexcept { return qreal(self().value); }
    [[nodiscard]] std::string description() const {
        return detail::describeLength(self().value, T::unitSuffix);
    }

    friend constexpr T operator+(T a, T b) noexcept { return T{a.value + b.value}; }
    friend constexpr T operator-(T a, T b) noexcept { return T{a.value - b.value}; }
    friend constexpr T& operator+=(T& a, T b) noexcept { return a.value += b.value, a; }
    friend constexpr T& operator-=(T& a, T b) noexcept { return a.value -= b.value, a; }
    friend constexpr T operator-(T a) noexcept { return T{-a.value}; }
    friend constexpr T operator*(T a, double d) noexcept { return T{a.value * d}; }
    friend constexpr T operator*(double d, T a) noexcept { return T{a.value * d}; }
    friend constexpr T operator/(T a, double d) noexcept { return T{a.value / d}; }
    // The ratio of two lengths of one unit is a plain number.
    friend constexpr double operator/(T a, T b) noexcept { return a.value / b.value; }
    friend constexpr bool operator==(T a, T b) noexcept { return a.value == b.value; }
    friend constexpr std::partial_ordering operator<=>(T a, T b) noexcept { return a.value <=> b.value; }

private:
    constexpr const T& self() const noexcept { return static_cast<const T&>(*this); }
};

template <class T> inline constexpr T GeometricScalarOps<T>::zero{0.0};

// Unlike std::min and std::max, equality yields the second operand (which tells +0 from -0).
template <GeometricScalar T> [[nodiscard]] constexpr T min(T a, T b) noexcept {
    return a < b ? a : b;
}
template <GeometricScalar T> [[nodiscard]] constexpr T max(T a, T b) noexcept {
    return a > b ? a : b;
}

} // namespace kp

// Every length hashes by its value (+0 and -0 alike), so a new unit type needs no hash of its own either.
template <kp::GeometricScalar T> struct std::hash<T> {
    std::size_t operator()(T v) const noexcept { return kp::detail::hashDouble(v.value); }
};
