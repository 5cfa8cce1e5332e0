#include "KPStitch/ScratchRowWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace kp {

namespace {

// Rows are converted and compared in pieces of about this size, which stay in the cache.
constexpr std::int64_t pieceBytes = std::int64_t{1} << 20;

// Canvas rows are RGBA; a BGRA frame's pixels compare with red and blue swapped. Bytes 0 and 2 trade places.
inline std::uint32_t swapRedBlue(std::uint32_t pixel) {
    if constexpr (std::endian::native == std::endian::little)
        return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    else
        return (pixel & 0x00FF00FFu) | ((pixel >> 16) & 0xFF00u) | ((pixel & 0xFF00u) << 16);
}

bool rowEquals(const std::uint8_t* source, const std::uint8_t* stored, std::int64_t width,
               PixelLayout layout) {
    if (layout == PixelLayout::rgba)
        return std::memcmp(source, stored, static_cast<std::size_t>(width * 4)) == 0;
    // An opaque pixel is stored with 255 in its fourth byte, whatever the frame had there.
    const std::uint32_t opaque = layout == PixelLayout::bgrx ? fourthByteOfWord : 0u;
    std::uint32_t difference = 0;
    for (std::int64_t x = 0; x < width; ++x) {
        std::uint32_t pixel, kept;
        std::memcpy(&pixel, source + 4 * x, 4);
        std::memcpy(&kept, stored + 4 * x, 4);
        difference |= (swapRedBlue(pixel) | opaque) ^ kept;
    }
    return difference == 0;
}

std::string describe(int error) {
    return std::strerror(error);
}

// The whole range or a description of why not; a short write on a full disk counts as one.
std::optional<std::string> writeAll(int fd, const std::uint8_t* bytes, std::int64_t length,
                                    std::int64_t offset) {
    while (length > 0) {
        const ssize_t written =
            ::pwrite(fd, bytes, static_cast<std::size_t>(length), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return describe(written < 0 ? errno : ENOSPC);
        bytes += written;
        length -= written;
        offset += written;
    }
    return std::nullopt;
}

std::optional<std::string> readAll(int fd, std::uint8_t* bytes, std::int64_t length, std::int64_t offset) {
    while (length > 0) {
        const ssize_t read = ::pread(fd, bytes, static_cast<std::size_t>(length), static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return describe(errno);
        if (read == 0) { // past the end of the file: rows never written are zero
            std::memset(bytes, 0, static_cast<std::size_t>(length));
            return std::nullopt;
        }
        bytes += read;
        length -= read;
        offset += read;
    }
    return std::nullopt;
}

} // namespace

ScratchRowWriter::ScratchRowWriter(int fd, std::int64_t bytesPerRow)
    : fd_(fd), bytesPerRow_(bytesPerRow), thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

ScratchRowWriter::~ScratchRowWriter() = default; // the thread stops after the rows in hand

void ScratchRowWriter::write(Rows rows) {
    if (rows.count <= 0) return;
    {
        const std::scoped_lock lock(mutex_);
        queue_.push_back(std::move(rows));
    }
    wake_.notify_one();
}

std::optional<std::string> ScratchRowWriter::writeNow(const Rows& rows) {
    if (auto error = finish()) return error;
    return rows.count > 0 ? perform(rows) : std::nullopt;
}

std::optional<std::string> ScratchRowWriter::finish() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return failed_ || (queue_.empty() && !busy_); });
    // The worker leaves a failed queue alone, so the rows are done again here, in order.
    while (!queue_.empty()) {
        if (auto error = perform(queue_.front())) return error;
        queue_.pop_front();
    }
    failed_ = false;
    return std::nullopt;
}

bool ScratchRowWriter::hasFailed() {
    const std::scoped_lock lock(mutex_);
    return failed_;
}

void ScratchRowWriter::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!wake_.wait(lock, stop, [&] { return !queue_.empty() && !failed_; })) return;
        busy_ = true;
        const Rows& rows = queue_.front(); // stays in place: the queue only grows at its back meanwhile
        lock.unlock();
        const bool written = !perform(rows);
        std::optional<Rows> done;
        lock.lock();
        busy_ = false;
        if (written) {
            done = std::move(queue_.front());
            queue_.pop_front();
        } else {
            failed_ = true;
        }
        idle_.notify_all();
        // The frame goes outside the lock: its last reference may hand a screen segment back to its pool.
        lock.unlock();
        done.reset();
        lock.lock();
    }
}

std::optional<std::string> ScratchRowWriter::perform(const Rows& rows) const {
    const PixelView& view = rows.view;
    const std::int64_t width = view.width();
    const std::int64_t chunk = std::max<std::int64_t>(1, pieceBytes / bytesPerRow_);
    std::vector<std::uint8_t> buffer;
    const auto piece = [&](std::int64_t count) {
        buffer.resize(static_cast<std::size_t>(std::min(chunk, count) * bytesPerRow_));
    };
    // Rows never written go first, so that a failure leaves the rows written before as they were. They go
    // straight in: a store through a mapping would make the kernel zero each fresh page first, only for
    // the copy to overwrite it.
    const std::int64_t known = std::clamp<std::int64_t>(rows.known, 0, rows.count);
    const std::int64_t fresh = rows.count - known;
    const std::int64_t at = (rows.destination + known) * bytesPerRow_;
    if (fresh > 0 && view.layout() == PixelLayout::rgba && view.bytesPerRow() == bytesPerRow_) {
        if (auto error = writeAll(fd_, view.row(rows.first + known), fresh * bytesPerRow_, at)) return error;
    } else if (fresh > 0) {
        piece(fresh);
        for (std::int64_t begin = 0; begin < fresh; begin += chunk) {
            const std::int64_t end = std::min(fresh, begin + chunk);
            for (std::int64_t r = begin; r < end; ++r)
                view.copyRowAsRGBA(rows.first + known + r, buffer.data() + (r - begin) * bytesPerRow_);
            if (auto error =
                    writeAll(fd_, buffer.data(), (end - begin) * bytesPerRow_, at + begin * bytesPerRow_))
                return error;
        }
    }
    // Rows the file holds are read back, compared, and written again only where they differ: the same
    // pixels leave their pages clean, without the writeback.
    if (known > 0) piece(known);
    for (std::int64_t begin = 0; begin < known; begin += chunk) {
        const std::int64_t end = std::min(known, begin + chunk);
        const std::int64_t offset = (rows.destination + begin) * bytesPerRow_;
        if (auto error = readAll(fd_, buffer.data(), (end - begin) * bytesPerRow_, offset)) return error;
        for (std::int64_t r = begin; r < end; ++r) {
            std::uint8_t* stored = buffer.data() + (r - begin) * bytesPerRow_;
            if (rowEquals(view.row(rows.first + r), stored, width, view.layout())) continue;
            view.copyRowAsRGBA(rows.first + r, stored);
            if (auto error = writeAll(fd_, stored, bytesPerRow_, (rows.destination + r) * bytesPerRow_))
                return error;
        }
    }
    return std::nullopt;
}

} // namespace kp
