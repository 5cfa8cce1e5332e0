#include "KPImaging/BackingStorePrefault.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QRegion>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kp {

namespace {

// The kernel's cost is per page wherever it lies: a few threads share the range.
constexpr std::size_t workerCount = 4;

} // namespace

BackingStorePrefault::BackingStorePrefault(QBackingStore& store, QSize size) {
#ifdef MADV_POPULATE_WRITE
    store.resize(size);
    // The device is valid between the two; its memory stays until the store is resized or goes.
    store.beginPaint(QRegion());
    const QPaintDevice* device = store.paintDevice();
    const auto* image =
        device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(image ? image->constBits() : nullptr);
    const auto bytes = static_cast<std::size_t>(image ? image->sizeInBytes() : 0);
    store.endPaint();
    if (begin == 0 || bytes == 0) return;

    // Whole pages within the image.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + bytes) / page * page;
    if (end <= first) return;
    const std::uintptr_t share = ((end - first) / workerCount + page - 1) / page * page;
    for (std::uintptr_t from = first; from < end; from += share) {
        const std::size_t length = std::min(share, end - from);
        // A kernel without it, or memory it refuses, is simply faulted in by the first paint.
        workers_.push_back(std::async(std::launch::async, [from, length] {
            (void)madvise(reinterpret_cast<void*>(from), length, MADV_POPULATE_WRITE);
        }));
    }
#else
    (void)store;
    (void)size;
#endif
}

BackingStorePrefault::~BackingStorePrefault() {
    for (std::future<void>& worker : workers_)
        worker.wait();
}

} // namespace kp
