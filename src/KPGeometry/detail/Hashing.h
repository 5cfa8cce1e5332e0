#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kp::detail {

// +0 and -0 compare equal, so they must hash alike; every NaN hashes alike too (it is unequal to
// itself anyway, so its hash only has to be stable).
[[nodiscard]] inline std::size_t hashDouble(double v) noexcept {
    if (v == 0.0) v = 0.0;
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v));
}

inline void hashCombine(std::size_t& seed, std::size_t h) noexcept {
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class... T> [[nodiscard]] std::size_t hashAll(const T&... parts) noexcept {
    std::size_t seed = 0;
    (hashCombine(seed, std::hash<T>{}(parts)), ...);
    return seed;
}

} // namespace kp::detail
