#pragma once
// The lifetime of the application's flows: tasks that outlive the call that started them are held here,
// and every task asks, at each point where it resumes, whether the application is still there.

#include "KPPlatform/Task.h"

#include <optional>
#include <utility>
#include <vector>

namespace kp {

class TaskKeeper final {
public:
    TaskKeeper() = default;
    ~TaskKeeper() { gone_.cancel(); }
    TaskKeeper(const TaskKeeper&) = delete;
    TaskKeeper& operator=(const TaskKeeper&) = delete;

    // Holds a task until it ends or the keeper goes; tasks already ended are let go meanwhile.
    void keep(Task<void> task) {
        std::erase_if(running_, [](const Task<void>& t) { return t.isReady(); });
        if (!task.isReady()) running_.push_back(std::move(task));
    }
    // Copied into a task's frame: the token outlives the keeper, so each resumption can ask whether the
    // application went.
    [[nodiscard]] CancellationToken gone() const { return gone_.token(); }
    // First thing when the application goes: a task that resumes afterwards returns without touching it.
    void cancel() { gone_.cancel(); }

private:
    CancellationSource gone_;
    std::vector<Task<void>> running_;
};

// Awaits `work`; its result while `gone` is not cancelled, none once the application went. A flow calls
// this at every resume point and returns on none, touching nothing of what went.
template <class T> Task<std::optional<T>> unlessGone(CancellationToken gone, Task<T> work) {
    T value = co_await work;
    if (gone.isCancelled()) co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
}

// The same for work without a result: whether the application is still there.
inline Task<bool> unlessGone(CancellationToken gone, Task<void> work) {
    co_await work;
    co_return !gone.isCancelled();
}

} // namespace kp
