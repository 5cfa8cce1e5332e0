#pragma once
// What a piece of work on hostile input costs: its wall time and how far it raised the process's peak
// resident size. CTest runs every test case in a process of its own, so the peak starts from that
// case's baseline.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>

namespace kp::test {

struct Cost {
    std::chrono::milliseconds time;
    std::int64_t peakGrowthBytes;
};

inline std::int64_t peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t{usage.ru_maxrss} * 1024; // Linux reports kilobytes
}

template <class Work> Cost costOf(Work&& work) {
    const std::int64_t peakBefore = peakResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto time =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return {time, peakResidentBytes() - peakBefore};
}

// Bounds that tell a clean refusal from a hang or a runaway allocation with a wide margin, sanitizers
// and a loaded machine included; they measure nothing finer.
inline constexpr std::chrono::milliseconds hangLimit{60'000};
inline constexpr std::int64_t memoryLimit = std::int64_t{256} << 20;

} // namespace kp::test
