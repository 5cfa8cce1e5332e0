#include "KPRecognition/ReadingOrder.h"

#include <gtest/gtest.h>

using namespace kp;

namespace {

TextBlock block(std::string text, double x, double y, double width, double height) {
    return TextBlock{std::move(text), ImageRect(x, y, width, height), 0.9f};
}

std::vector<std::string> strings(const std::vector<TextBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        out.push_back(b.string);
    }
    return out;
}

} // namespace

TEST(ReadingOrder, TwoColumnsSortColumnByColumnButJoinAcross) {
    const std::vector<TextBlock> blocks{block("R2", 300, 40, 100, 20), block("L1", 0, 0, 100, 20),
                                        block("R1", 300, 0, 100, 20), block("L2", 0, 40, 100, 20)};
    const auto sorted = ReadingOrder::sort(blocks);
    EXPECT_EQ(strings(sorted), (std::vector<std::string>{"L1", "L2", "R1", "R2"}));
    EXPECT_EQ(ReadingOrder::detectColumns(blocks).size(), 2u);
    EXPECT_EQ(ReadingOrder::join(sorted, false), "L1 R1\nL2 R2");
}

TEST(ReadingOrder, ColumnSplitNeedsFourBlocksAndAGapWiderThanSixPercent) {
    // Three blocks never split, however far apart.
    EXPECT_EQ(ReadingOrder::detectColumns(
                  {block("a", 0, 0, 10, 10), block("b", 900, 0, 10, 10), block("c", 0, 20, 10, 10)})
                  .size(),
              1u);
    // Span 0...1000; a gap of exactly 60 (0.06 × span) stays one column, 61 splits.
    const auto columnsWithGap = [](double gap) {
        const double second = 100 + gap;
        const double width = 1000 - second;
        return ReadingOrder::detectColumns({block("a", 0, 0, 100, 10), block("b", 0, 20, 100, 10),
                                            block("c", second, 0, width, 10),
                                            block("d", second, 20, width, 10)})
            .size();
    };
    EXPECT_EQ(columnsWithGap(60), 1u);
    EXPECT_EQ(columnsWithGap(61), 2u);
}

TEST(ReadingOrder, LinesNeedMoreThanHalfTheSmallerHeightInCommon) {
    struct Case {
        TextBlock second;
        std::size_t lines;
    };
    const TextBlock first = block("a", 0, 0, 50, 20);
    const std::vector<Case> cases{
        {block("b", 60, 10, 50, 20), 2}, // overlap 10 of 20: exactly half
        {block("b", 60, 9, 50, 20), 1},  // overlap 11 of 20
        {block("b", 60, 5, 50, 0), 2},   // height 0 starts a line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadingOrder::lines({first, c.second}).size(), c.lines) << c.second.rect.description();
    }
    // The block after a zero-height one starts a new line too.
    EXPECT_EQ(ReadingOrder::lines({block("a", 0, 0, 50, 0), block("b", 60, 0, 50, 20)}).size(), 2u);
}

TEST(ReadingOrder, RemovingLineBreaksJoinsOnlyLinesThatReachTheEdgeAndDoNotEndASentence) {
    struct Case {
        std::string text;
        double right;
        std::string joined;
    };
    const std::vector<Case> cases{
        {"wrapped", 950, "wrapped next"}, {"done.", 950, "done.\nnext"}, {"label:", 950, "label:\nnext"},
        {"short", 900, "short\nnext"},    {"café", 950, "café next"},
    };
    for (const auto& c : cases) {
        const std::vector<TextBlock> blocks{block(c.text, 0, 0, c.right, 20), block("next", 0, 40, 1000, 20)};
        EXPECT_EQ(ReadingOrder::join(blocks, true), c.joined) << c.text;
        EXPECT_EQ(ReadingOrder::join(blocks, false), c.text + "\nnext");
    }
}

TEST(ReadingOrder, EmptyAndSingleBlocks) {
    EXPECT_EQ(ReadingOrder::join({}, false), "");
    EXPECT_EQ(ReadingOrder::join({}, true), "");
    EXPECT_EQ(ReadingOrder::join({block("only", 5, 5, 10, 10)}, true), "only");
    EXPECT_TRUE(ReadingOrder::sort({}).empty());
}
