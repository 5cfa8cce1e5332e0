#include "KPStitch/ScratchPageToucher.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kp {

namespace {

// Small steps keep the touched range close behind the limit and the transient mapping small.
constexpr std::int64_t stepBytes = 2 << 20;

bool touch(int fd, std::int64_t offset, std::int64_t length, bool reserve) {
    if (reserve && ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0)
        return false;
    void* base = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                        static_cast<off_t>(offset));
    if (base == MAP_FAILED) return false;
    // Writable, so that a later write finds the page ready for it and not only readable.
    const bool populated = ::madvise(base, static_cast<std::size_t>(length), MADV_POPULATE_WRITE) == 0;
    ::munmap(base, static_cast<std::size_t>(length));
    return populated;
}

} // namespace

ScratchPageToucher::ScratchPageToucher(int fd, std::int64_t fileBytes, std::int64_t leadBytes,
                                       bool mayReserve)
    : fd_(fd), fileBytes_(fileBytes), leadBytes_(leadBytes), mayReserve_(mayReserve),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

ScratchPageToucher::~ScratchPageToucher() {
    thread_.request_stop();
    wake_.notify_all();
    // The jthread joins here, before the descriptor can go.
}

void ScratchPageToucher::advance(std::int64_t writtenEnd, std::int64_t reservedBegin,
                                 std::int64_t reservedEnd) {
    {
        const std::scoped_lock lock(mutex_);
        writtenEnd_ = std::max(writtenEnd_, writtenEnd);
        reservedBegin_ = reservedBegin;
        reservedEnd_ = reservedEnd;
    }
    wake_.notify_one();
}

std::pair<std::int64_t, std::int64_t> ScratchPageToucher::nextRange() const {
    std::int64_t begin = std::max(touchedEnd_, writtenEnd_);
    std::int64_t end = std::min(fileBytes_, writtenEnd_ + leadBytes_);
    if (!mayReserve_) {
        begin = std::max(begin, reservedBegin_);
        end = std::min(end, reservedEnd_);
    }
    return {begin, std::min(end, begin + stepBytes)};
}

void ScratchPageToucher::run(std::stop_token stop) {
    const auto page = static_cast<std::int64_t>(std::max(1L, ::sysconf(_SC_PAGESIZE)));
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [&] {
            const auto [begin, end] = nextRange();
            return !gaveUp_ && begin < end;
        };
        if (!wake_.wait(lock, stop, ready)) return;
        // Mappings start on a page; the page holding the last write is touched again, which is harmless.
        auto [begin, end] = nextRange();
        begin = begin / page * page;
        const bool reserve = mayReserve_ && !(begin >= reservedBegin_ && end <= reservedEnd_);
        lock.unlock();
        const bool touched = touch(fd_, begin, end - begin, reserve);
        lock.lock();
        if (!touched) gaveUp_ = true;
        touchedEnd_ = std::max(touchedEnd_, end);
    }
}

} // namespace kp
