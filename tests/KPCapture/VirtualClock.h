#pragma once
// A clock for scrolling captures that moves only when someone sleeps on it: every wait ends at once, and
// the time reads as if it had passed.

#include "KPCapture/ScrollingCaptureController.h"

#include <algorithm>
#include <chrono>

namespace kp::test {

class VirtualClock final : public ScrollingCaptureClock {
public:
    TimePoint now() override { return time; }
    Task<bool> sleepUntil(TimePoint deadline, CancellationToken token) override {
        if (token.isCancelled()) co_return false;
        time = std::max(time, deadline);
        co_return true;
    }
    std::chrono::nanoseconds elapsed() const { return time - TimePoint{}; }
    TimePoint time{};
};

} // namespace kp::test
