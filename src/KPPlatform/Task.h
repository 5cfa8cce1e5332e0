#pragma once
// The asynchronous operations of Kestrapix are coroutines on the main thread's Qt event loop. A Task starts
// running when it is called and suspends only where it awaits; results travel as std::expected values,
// never as exceptions.
//
//   Task<int> answer = withContinuation<int>([](Resumer<int> r) { startSomething([r](int v) { r.resume(v);
//   }); }); bool slept = co_await sleepFor(50ms, token);   // false when the token was cancelled first

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace kp {

template <class T = void> using Task = QCoro::Task<T>;

bool isMainThread();

// ---- cancellation ---------------------------------------------------------------------------------------

namespace detail {
struct CancellationState {
    bool cancelled = false;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};
} // namespace detail

// Unregisters its callback when destroyed, so a finished operation is never called back.
class CancellationRegistration final {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    CancellationRegistration(CancellationRegistration&& other) noexcept
        : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~CancellationRegistration() { reset(); }
    void reset();

private:
    std::weak_ptr<detail::CancellationState> state_;
    std::uint64_t id_ = 0;
};

// What an operation is handed to learn that its caller gave up. A default token is never cancelled.
class CancellationToken final {
public:
    CancellationToken() = default;
    bool isCancelled() const { return state_ && state_->cancelled; }
    // `callback` runs once, on the main thread, when the source is cancelled (at once when it already is).
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

class CancellationSource final {
public:
    CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}
    CancellationToken token() const { return CancellationToken(state_); }
    bool isCancelled() const { return state_->cancelled; }
    // Idempotent; runs the registered callbacks in registration order.
    void cancel();

private:
    std::shared_ptr<detail::CancellationState> state_;
};

// ---- one-shot continuations ------------------------------------------------------------------------------

namespace detail {
template <class T> struct OneShotState {
    bool resumed = false;
    std::optional<T> value;
    std::coroutine_handle<> waiter;

    void deliver(T v) {
        if (resumed) return;
        resumed = true;
        value.emplace(std::move(v));
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

template <class T> struct OneShotAwaiter {
    std::shared_ptr<OneShotState<T>> state;
    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    T await_resume() { return std::move(*state->value); }
};
} // namespace detail

// The one way back into a suspended withContinuation. Copies share one continuation; the first resume
// wins and later ones are ignored. A resume from another thread is delivered on the main thread.
template <class T> class Resumer final {
public:
    explicit Resumer(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

    void resume(T value) const {
        if (isMainThread()) {
            state_->deliver(std::move(value));
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state = state_, v = std::move(value)]() mutable { state->deliver(std::move(v)); },
            Qt::QueuedConnection);
    }
    bool isResumed() const { return state_->resumed; }

private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

// Starts `start` with a Resumer and suspends until it is resumed. `start` must arrange for exactly one
// resume on every path (a completion callback, a timeout, a cancellation); a continuation never resumed
// leaves its task suspended for good.
template <class T, class Start> Task<T> withContinuation(Start start) {
    auto state = std::make_shared<detail::OneShotState<T>>();
    start(Resumer<T>(state));
    // A named awaiter: GCC 12 can destroy a temporary's members twice inside a co_await expression.
    detail::OneShotAwaiter<T> awaiter{state};
    T value = co_await awaiter;
    co_return value;
}

// ---- sleeping on the monotonic clock ---------------------------------------------------------------------

// True when the whole time passed, false when the token was cancelled first (then it returns at once).
// Never wakes early: the duration is rounded up to whole milliseconds of Qt's monotonic timers.
Task<bool> sleepFor(std::chrono::nanoseconds duration, CancellationToken token = {});
Task<bool> sleepUntil(std::chrono::steady_clock::time_point deadline, CancellationToken token = {});

// ---- blocking wait, for tests and command-line tools --------------------------------------------------

// Runs a nested event loop until `task` finishes and returns its result; unlike QCoro::waitFor it needs
// no default-constructible result. Never call it from code that runs inside the application's loop.
template <class T> T waitFor(Task<T>&& task) {
    std::optional<T> result;
    QEventLoop loop;
    bool done = false;
    // The coroutine reads its captures through the closure, so the closure must outlive every resumption,
    // not just the call that starts it.
    auto body = [&]() -> Task<void> {
        result.emplace(co_await task);
        done = true;
        loop.quit();
    };
    auto waiter = body();
    if (!done) loop.exec();
    return std::move(*result);
}

} // namespace kp
