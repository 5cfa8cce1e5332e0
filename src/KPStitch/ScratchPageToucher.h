#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace kp {

// Brings the pages of a scratch file into the page cache ahead of the writes that will need them, on a
// thread of its own. The first write into a page the process has never used costs far more than a write
// into a page that is already there (on a virtual machine, an order of magnitude for a frame's worth),
// and a capture's frame step should not pay for it. Touching only faults pages in: it never changes
// what the file holds, so it may run beside reads and writes of the same range.
class ScratchPageToucher final {
public:
    // `fd` stays open for the toucher's lifetime. With `mayReserve` the toucher reserves the blocks of
    // every range it touches (posix_fallocate); without it, it touches only ranges reported reserved.
    ScratchPageToucher(int fd, std::int64_t fileBytes, std::int64_t leadBytes, bool mayReserve);
    ~ScratchPageToucher();
    ScratchPageToucher(const ScratchPageToucher&) = delete;
    ScratchPageToucher& operator=(const ScratchPageToucher&) = delete;

    // Bytes below `writtenEnd` need no touching any more; the blocks of [reservedBegin, reservedEnd) are
    // reserved.
    void advance(std::int64_t writtenEnd, std::int64_t reservedBegin, std::int64_t reservedEnd);

private:
    void run(std::stop_token stop);
    // Where the next step starts and ends; an empty range when there is nothing to touch.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> nextRange() const;

    const int fd_;
    const std::int64_t fileBytes_;
    const std::int64_t leadBytes_;
    const bool mayReserve_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::int64_t writtenEnd_ = 0;
    std::int64_t reservedBegin_ = 0;
    std::int64_t reservedEnd_ = 0;
    std::int64_t touchedEnd_ = 0;
    bool gaveUp_ = false; // a reservation or a touch failed: the writes will see why
    std::jthread thread_; // last: it starts once everything above exists
};

} // namespace kp
