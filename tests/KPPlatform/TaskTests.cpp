/*
 * Checks the timing, cancellation and resumption rules of the coroutine helpers by driving tasks
 * from plain test bodies. The blocking wait runs an event loop, so a timer set up before it can
 * still fire, and another thread can hand over its result while the test waits. The bounds on
 * sleeps are one-sided: a sleep may overrun on a busy machine, but it must not end early.
 */
#include "KPPlatform/Task.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace kp {
namespace {

TEST(Task, SleepForWaitsAtLeastTheDurationOnTheMonotonicClock) {
    const auto start = std::chrono::steady_clock::now();
    const bool slept = QCoro::waitFor(sleepFor(30ms));
    EXPECT_TRUE(slept);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// The blocking wait must survive a task that really suspends and resumes later from the event loop, and
// hand back a result that has no default value.
TEST(Task, WaitForReturnsTheResultOfATaskThatSuspends) {
    struct Token {
        explicit Token(int v) : value(v) {}
        int value;
    };
    auto suspending = []() -> Task<Token> {
        // Named tasks: GCC 12 may destroy the temporaries of a co_await expression (the token) twice.
        auto first = sleepFor(5ms);
        co_await first;
        auto second = sleepFor(5ms);
        co_await second;
        co_return Token(42);
    };
    EXPECT_EQ(kp::waitFor(suspending()).value, 42);
}

TEST(Task, SubMillisecondSleepRoundsUpInsteadOfReturningEarly) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(QCoro::waitFor(sleepFor(300us)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300us);
}

TEST(Task, CancellingASleepReturnsFalseAtOnce) {
    CancellationSource source;
    // The timer can fire only while the wait below runs the event loop. The 5 s bound leaves ample
    // slack, yet a sleep of the full 10 s would fail it.
    QTimer::singleShot(10ms, [&] { source.cancel(); });
    const auto start = std::chrono::steady_clock::now();
    const bool slept = QCoro::waitFor(sleepFor(10s, source.token()));
    EXPECT_FALSE(slept);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Task, AnAlreadyCancelledTokenNeverSleeps) {
    CancellationSource source;
    source.cancel();
    source.cancel(); // idempotent
    EXPECT_FALSE(QCoro::waitFor(sleepFor(10s, source.token())));
    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_FALSE(CancellationToken{}.isCancelled());
}

TEST(Task, ADroppedRegistrationIsNotCalled) {
    CancellationSource source;
    int calls = 0;
    {
        auto registration = source.token().onCancel([&] { ++calls; });
    }
    // Held in a variable because a registration that goes out of scope takes its callback with it.
    // The total is therefore 10, not 11.
    auto kept = source.token().onCancel([&] { calls += 10; });
    source.cancel();
    EXPECT_EQ(calls, 10);
    // Registering after cancellation calls back at once.
    auto late = source.token().onCancel([&] { calls += 100; });
    // 10 + 100: the late callback ran during its registration, and the kept one did not run again.
    EXPECT_EQ(calls, 110);
}

TEST(Task, ContinuationTakesTheFirstResumeOnly) {
    std::optional<Resumer<int>> saved;
    // The callback runs while the task is being created, so `saved` is already set before anything
    // awaits.
    auto task = withContinuation<int>([&](Resumer<int> r) { saved = r; });
    EXPECT_FALSE(task.isReady());
    saved->resume(7);
    saved->resume(8);
    EXPECT_TRUE(saved->isResumed());
    EXPECT_EQ(QCoro::waitFor(std::move(task)), 7);
}

TEST(Task, ContinuationResumedBeforeAwaitingDoesNotSuspend) {
    auto task = withContinuation<QString>([](Resumer<QString> r) { r.resume(QStringLiteral("now")); });
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(task)), QStringLiteral("now"));
}

TEST(Task, ResumeFromAnotherThreadContinuesOnTheMainThread) {
    std::thread worker;
    // The closure is a named local because a coroutine lambda reaches its captures through the
    // closure object, which must outlive the suspension.
    auto body = [&]() -> Task<bool> {
        const int v = co_await withContinuation<int>(
            [&](Resumer<int> r) { worker = std::thread([r] { r.resume(42); }); });
        co_return v == 42 && isMainThread();
    };
    EXPECT_TRUE(QCoro::waitFor(body()));
    // Destroying a joinable std::thread ends the program, so the join must come before `worker`
    // leaves scope.
    worker.join();
}

} // namespace
} // namespace kp
