/*
 * Checks how requests are merged into one later run of an update, counted by a plain integer.
 * Without a settle interval the run waits for the event loop, so the count stays put until
 * processEvents is called; with one, it waits for the interval as well.
 */
#include "KPBase/SignalCompressor.h"

#include "../EventPump.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace kp {
namespace {

TEST(SignalCompressor, ABurstInOneTurnRunsTheUpdateOnceInTheNextTurn) {
    int updates = 0;
    SignalCompressor compressor([&] { ++updates; });
    for (int i = 0; i < 5; ++i)
        compressor.request();
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(compressor.isPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(compressor.isPending());
    // Nothing asked since: the next turn runs nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    compressor.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 2);
}

TEST(SignalCompressor, FlushRunsAtOnceAndCancelForgetsAndNeitherLeavesATurnBehind) {
    int updates = 0;
    SignalCompressor compressor([&] { ++updates; });
    compressor.flush(); // nothing asked for
    EXPECT_EQ(updates, 0);
    compressor.request();
    compressor.flush();
    EXPECT_EQ(updates, 1);
    compressor.request();
    compressor.cancel();
    // The turns posted for both requests find them answered or forgotten.
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    // A request after a cancel in the same turn is still answered.
    compressor.request();
    compressor.cancel();
    compressor.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 2);
}

TEST(SignalCompressor, ARequestDuringTheUpdateIsAnsweredInTheTurnAfter) {
    int updates = 0;
    // Declared before it is filled because the update refers to it; the pointer is read only when
    // the update runs.
    std::unique_ptr<SignalCompressor> compressor;
    compressor = std::make_unique<SignalCompressor>([&] {
        // Only the first run asks again, so the count ends at 2 rather than growing with every
        // turn.
        if (++updates == 1) compressor->request();
    });
    compressor->request();
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(compressor->isPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 2);
}

TEST(SignalCompressor, NoUpdateRunsOnceTheCompressorIsGone) {
    int updates = 0;
    for (const auto settle : {0ms, 10ms}) {
        // The counter is shared by both rounds, so a late run in either one fails the final check.
        auto compressor = std::make_unique<SignalCompressor>(settle, [&] { ++updates; });
        compressor->request();
        compressor.reset();
        test::pump(50);
    }
    EXPECT_EQ(updates, 0);
}

TEST(SignalCompressor, WithASettleIntervalABurstRunsTheUpdateOnceItHasSettled) {
    int updates = 0;
    SignalCompressor compressor(300ms, [&] { ++updates; });
    for (int i = 0; i < 5; ++i)
        compressor.request();
    // Relies on the burst and this call taking less than 300 ms together.
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 0) << "ran before the interval";
    ASSERT_TRUE(test::pumpUntil([&] { return updates > 0; }, 10000));
    // Pumps for longer than another interval, 400 against 300, so a second run would show in the
    // count.
    test::pump(400);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(compressor.isPending());
}

} // namespace
} // namespace kp
