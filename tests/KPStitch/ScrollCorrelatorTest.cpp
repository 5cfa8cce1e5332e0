/*
 * Checks how the vertical shift between two frames is found by correlating their row descriptors,
 * and how far the answer can be relied on. Synthetic pixels go through descriptorsOf into
 * ScrollCorrelator::align with the older frame first, and scrolled builds a newer frame whose true
 * offset is known. Frames that can't be compared give an empty result. Flat, weak or repeating
 * content still gives a value, and its confidence tells these cases apart, so a caller has to look
 * at both.
 */
#include "KPStitch/ScrollCorrelator.h"
#include "KPStitch/GrayFrame.h"
#include "KPStitch/RowDescriptors.h"

#include <gtest/gtest.h>

#include <random>

namespace kp {
namespace {

using Confidence = ScrollAlignment::Confidence;

// Frames 32 pixels wide: with 32 buckets each descriptor value is one pixel, so tests shape the signal
// exactly.
std::vector<std::uint8_t> randomRows(std::int64_t rows, unsigned seed, std::int64_t width = 32) {
    // The explicit seed makes the texture the same on each run, while different seeds give
    // unrelated frames.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rows * width));
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random() % 256);
    return pixels;
}

RowDescriptors descriptorsOf(std::vector<std::uint8_t> pixels, std::int64_t width = 32) {
    // The row count comes from the buffer's length, so the length must be a multiple of width:
    // 12,800 pixels at width 32 are 400 rows.
    const auto rows = static_cast<std::int64_t>(pixels.size()) / width;
    return RowDescriptors(GrayFrame(width, rows, std::move(pixels)), 32);
}

// The newer frame shows the older one moved up by `offset` rows, with fresh rows at the bottom.
std::vector<std::uint8_t> scrolled(const std::vector<std::uint8_t>& previous, std::int64_t offset,
                                   unsigned seed) {
    // The offset is scaled by a fixed 32, so previous must have the default width and at least
    // offset rows. With 400 rows and an offset of 100, old rows 100 to 399 become rows 0 to 299,
    // and 100 fresh ones restore the height.
    std::vector<std::uint8_t> next(previous.begin() + offset * 32, previous.end());
    auto fresh = randomRows(offset, seed);
    next.insert(next.end(), fresh.begin(), fresh.end());
    return next;
}

TEST(ScrollCorrelator, NoValueWhenFramesCannotBeCompared) {
    const auto previous = descriptorsOf(randomRows(400, 1));
    // Twenty columns give 20 buckets against 32, so the rows have no common layout to correlate.
    EXPECT_FALSE(ScrollCorrelator::align(previous, descriptorsOf(randomRows(400, 2, 20), 20)));
    CorrelationOptions fromRow100;
    fromRow100.sampleOrigin = 100;
    // Sampling from row 100 leaves 47 of 147 rows, one too few; 148 rows leave 48, which is
    // enough.
    EXPECT_FALSE(ScrollCorrelator::align(previous, descriptorsOf(randomRows(147, 2)), fromRow100));
    EXPECT_TRUE(ScrollCorrelator::align(previous, descriptorsOf(randomRows(148, 2)), fromRow100));
    CorrelationOptions inverted;
    inverted.minimumOffset = 20;
    inverted.maximumOffset = 10;
    EXPECT_FALSE(ScrollCorrelator::align(previous, descriptorsOf(randomRows(400, 2)), inverted));
}

TEST(ScrollCorrelator, FlatSignalIsIndeterminate) {
    const ScrollAlignment indeterminate{0, 0.0, -1.0, 0, Confidence::indeterminate};
    const auto texture = descriptorsOf(randomRows(400, 3));
    const auto uniform = descriptorsOf(std::vector<std::uint8_t>(400 * 32, 128));
    // A constant frame has no variation to correlate, whichever side it is on. The result is a
    // value marked indeterminate, not an empty one.
    EXPECT_EQ(ScrollCorrelator::align(texture, uniform), indeterminate);
    EXPECT_EQ(ScrollCorrelator::align(uniform, texture), indeterminate);
}

TEST(ScrollCorrelator, FindsTheOffsetOfARandomTexture) {
    const auto previous = randomRows(400, 4);
    const auto alignment =
        ScrollCorrelator::align(descriptorsOf(previous), descriptorsOf(scrolled(previous, 100, 5)));
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->offset, 100);
    EXPECT_GT(alignment->score, 0.999);
    EXPECT_LT(alignment->runnerUp, 0.5);
    EXPECT_EQ(alignment->confidence, Confidence::high);
}

TEST(ScrollCorrelator, RepeatingTextureIsAmbiguous) {
    // Ten copies of a 40-row block make 400 rows, so a shift of 80 or 120 fits the overlap as
    // exactly as the true 40.
    const auto period = randomRows(40, 6);
    std::vector<std::uint8_t> previous;
    for (int i = 0; i < 10; ++i)
        previous.insert(previous.end(), period.begin(), period.end());
    const auto next = scrolled(previous, 40, 7);
    const auto alignment = ScrollCorrelator::align(descriptorsOf(previous), descriptorsOf(next));
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->offset, 40); // the earliest of the equal peaks
    EXPECT_GE(alignment->runnerUp, alignment->score - 0.02);
    EXPECT_GT(alignment->contenders, 0);
    EXPECT_EQ(alignment->confidence, Confidence::ambiguous);
}

TEST(ScrollCorrelator, PlateauKeepsTheEarliestAndIsNoRival) {
    // Rows 30 … 30 + 256 of the older frame are one and the same row, so offsets 30 and 31 score alike.
    auto previous = randomRows(400, 8);
    const std::vector<std::uint8_t> row(previous.begin(), previous.begin() + 32);
    for (int r = 30; r <= 30 + 256; ++r)
        std::copy(row.begin(), row.end(), previous.begin() + r * 32);
    std::vector<std::uint8_t> next;
    for (int r = 0; r < 256; ++r)
        next.insert(next.end(), row.begin(), row.end());
    // 256 repeated rows and 144 fresh ones keep the newer frame at 400 rows.
    auto fresh = randomRows(144, 9);
    next.insert(next.end(), fresh.begin(), fresh.end());

    const auto alignment = ScrollCorrelator::align(descriptorsOf(previous), descriptorsOf(next));
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->offset, 30);
    // The equal score at 31 belongs to the same peak as 30, so it must not count as a contender,
    // unlike the separate peaks of a repeating texture.
    EXPECT_EQ(alignment->contenders, 0);
    EXPECT_EQ(alignment->confidence, Confidence::high);
}

TEST(ScrollCorrelator, WeakCorrelationIsLow) {
    const auto alignment =
        ScrollCorrelator::align(descriptorsOf(randomRows(400, 10)), descriptorsOf(randomRows(400, 11)));
    // Unrelated frames still give a best offset, so a value alone is no proof of a match.
    ASSERT_TRUE(alignment);
    EXPECT_LT(alignment->score, 0.55);
    EXPECT_EQ(alignment->confidence, Confidence::low);
}

TEST(ScrollAlignment, ConfidenceRawValues) {
    for (auto c : {Confidence::high, Confidence::low, Confidence::ambiguous, Confidence::indeterminate})
        EXPECT_EQ(ScrollAlignment::confidenceFrom(ScrollAlignment::rawValue(c)), c);
    EXPECT_EQ(ScrollAlignment::rawValue(Confidence::ambiguous), "ambiguous");
    EXPECT_FALSE(ScrollAlignment::confidenceFrom("High"));
    // The margin is the score less the runner-up: 0.9 − 0.5 = 0.4.
    EXPECT_DOUBLE_EQ((ScrollAlignment{10, 0.9, 0.5, 0, Confidence::high}.margin()), 0.4);
}

} // namespace
} // namespace kp
