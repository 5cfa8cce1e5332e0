/*
 * Implements cancellation and timed sleep for coroutines on the Qt event loop. A source and its
 * tokens share one state, which registrations refer to weakly and leave by id. In a sleep, a timer
 * and a cancel callback race to resume one continuation, and the first decides the result.
 */
#include "KPPlatform/Task.h"

#include <QTimer>

#include <vector>

namespace kp {

// Without an application object, every thread counts as the main one.
bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CancellationRegistration::reset() {
    if (id_ == 0) return;
    if (auto state = state_.lock()) state->callbacks.erase(id_);
    id_ = 0;
    state_.reset();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!state_) return {};
    if (state_->cancelled) {
        callback();
        return {};
    }
    std::uint64_t id = state_->nextID++;
    state_->callbacks.emplace(id, std::move(callback));
    return CancellationRegistration(state_, id);
}

void CancellationSource::cancel() {
    if (state_->cancelled) return;
    // Set first, so an onCancel made inside a callback fires at once instead of being stored.
    state_->cancelled = true;
    // A callback may resume a coroutine that drops other registrations: take them all out first.
    auto callbacks = std::exchange(state_->callbacks, {});
    for (auto& [id, callback] : callbacks)
        callback();
}

Task<bool> sleepFor(std::chrono::nanoseconds duration, CancellationToken token) {
    if (token.isCancelled()) co_return false;
    // 1.2 ms becomes 2 ms; a deadline already past comes out negative and is clamped to 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration);
    if (ms.count() < 0) ms = std::chrono::milliseconds(0);

    // The continuation may be resumed from inside the timer's own signal: the timer goes later.
    std::unique_ptr<QTimer, void (*)(QTimer*)> timer(new QTimer, [](QTimer* t) { t->deleteLater(); });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    CancellationRegistration registration;
    const bool slept = co_await withContinuation<bool>([&](Resumer<bool> resumer) {
        QObject::connect(timer.get(), &QTimer::timeout, [resumer] { resumer.resume(true); });
        registration = token.onCancel([resumer] { resumer.resume(false); });
        timer->start(ms);
    });
    // After a cancel the timer still runs, and deleteLater frees it only later.
    timer->stop();
    co_return slept;
}

Task<bool> sleepUntil(std::chrono::steady_clock::time_point deadline, CancellationToken token) {
    return sleepFor(deadline - std::chrono::steady_clock::now(), std::move(token));
}

} // namespace kp
