#pragma once
// Splits memory-bound work over rows across threads. One core cannot take the memory bandwidth in full, so
// a frame-sized pass finishes sooner in a few contiguous pieces; small passes stay on the calling thread,
// where starting the others would cost more than it saves. The call returns when every piece is done.

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kp {

// Calls `body(begin, end)` for contiguous ranges covering [0, rows), each range's rows touched by no other.
template <class Body> void forRowRanges(std::int64_t rows, std::int64_t bytesPerRow, const Body& body) {
    constexpr std::int64_t bytesPerPiece = std::int64_t{8} << 20;
    const std::int64_t pieces = std::clamp<std::int64_t>(rows * bytesPerRow / bytesPerPiece, 1,
                                                         std::max(1, QThread::idealThreadCount()));
    if (pieces <= 1) {
        body(std::int64_t{0}, rows);
        return;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    const std::int64_t step = (rows + pieces - 1) / pieces;
    for (std::int64_t begin = 0; begin < rows; begin += step)
        ranges.emplace_back(begin, std::min(rows, begin + step));
    QtConcurrent::blockingMap(
        ranges, [&](const std::pair<std::int64_t, std::int64_t>& range) { body(range.first, range.second); });
}

} // namespace kp
