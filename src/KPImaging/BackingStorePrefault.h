#pragma once
// A new window's backing store is new memory, shared with the X server: the first paint into it takes a
// page fault for every 4 KiB it writes, tens of milliseconds for a 4K window, between the window being mapped
// and its first frame. Sized before the window is shown, the backing store has its pages put in place by
// the kernel on other threads while the window is shown and mapped; the first paint then finds most of them
// there. The contents are left as they are, so a paint may start at any time.

#include <QSize>

#include <future>
#include <vector>

class QBackingStore;

namespace kp {

class BackingStorePrefault final {
public:
    // Sizes `store` for `size` in points, as the first paint would, and starts putting its pages in place.
    // The store must outlive this.
    BackingStorePrefault(QBackingStore& store, QSize size);
    // Waits for the pages.
    ~BackingStorePrefault();
    BackingStorePrefault(const BackingStorePrefault&) = delete;
    BackingStorePrefault& operator=(const BackingStorePrefault&) = delete;

private:
    std::vector<std::future<void>> workers_;
};

} // namespace kp
