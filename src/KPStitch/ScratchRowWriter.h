#pragma once

#include "KPImaging/PixelView.h"
#include "KPStitch/FramePixels.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace kp {

// Writes frame rows into a scratch file, in the order they were handed over, on a thread of its own: a
// capture's frame step need not wait for the kernel to copy them, which at 4K is 20–30 MB a frame and,
// from memory the kernel has not read before (a fresh shared-memory segment), tens of milliseconds on a
// virtual machine. The rows are written through the file descriptor, never through a mapping, so that the
// canvas may map and unmap its windows meanwhile. A write that fails stops the ones queued after it; they
// all stay queued, with their frames, until finish() does them again.
class ScratchRowWriter final {
public:
    struct Rows {
        std::optional<FramePixels> frame; // keeps the view's pixels alive while the rows are queued
        PixelView view;
        std::int64_t first = 0; // first row of the view
        std::int64_t count = 0;
        std::int64_t destination = 0; // first file row
        // Of the rows, how many from the first the file already holds: these are compared and written
        // again only where they differ, so that equal rows leave their pages clean.
        std::int64_t known = 0;
    };

    // `fd` stays open for the writer's lifetime; rows are `bytesPerRow` bytes of RGBA in the file.
    ScratchRowWriter(int fd, std::int64_t bytesPerRow);
    ~ScratchRowWriter(); // rows still queued are left unwritten
    ScratchRowWriter(const ScratchRowWriter&) = delete;
    ScratchRowWriter& operator=(const ScratchRowWriter&) = delete;

    void write(Rows rows);
    // Writes `rows` on the calling thread after everything queued; the system's description of a failure.
    [[nodiscard]] std::optional<std::string> writeNow(const Rows& rows);
    // Waits for the queued rows, then writes those that failed again on this thread; the first failure that
    // remains. Rows are not written twice: each job is done once it succeeded.
    [[nodiscard]] std::optional<std::string> finish();
    // A queued write failed; finish() tells why and tries again.
    [[nodiscard]] bool hasFailed();

private:
    void run(std::stop_token stop);
    [[nodiscard]] std::optional<std::string> perform(const Rows& rows) const;

    const int fd_;
    const std::int64_t bytesPerRow_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Rows> queue_; // the front is being written while busy_
    bool busy_ = false;
    bool failed_ = false; // the front failed; the worker leaves the queue alone until finish()
    std::jthread thread_; // last: it starts once everything above exists
};

} // namespace kp
