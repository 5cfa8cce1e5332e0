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

TEST(ReadingOrder, TwoColumnsSortAndJoinColumnByColumn) {
    const std::vector<TextBlock> blocks{block("R2", 300, 40, 100, 20), block("L1", 0, 0, 100, 20),
                                        block("R1", 300, 0, 100, 20), block("L2", 0, 40, 100, 20)};
    const auto sorted = ReadingOrder::sort(blocks);
    EXPECT_EQ(strings(sorted), (std::vector<std::string>{"L1", "L2", "R1", "R2"}));
    EXPECT_EQ(ReadingOrder::detectColumns(blocks).size(), 2u);
    // Whatever order the blocks come in, the plain text never interleaves the columns.
    EXPECT_EQ(ReadingOrder::join(sorted, false), "L1\nL2\nR1\nR2");
    EXPECT_EQ(ReadingOrder::join(blocks, false), "L1\nL2\nR1\nR2");
}

TEST(ReadingOrder, ColumnSplitNeedsFourBlocksAndAGutterWiderThanOneAndAHalfPercent) {
    // Three blocks never split, however far apart.
    EXPECT_EQ(ReadingOrder::detectColumns(
                  {block("a", 0, 0, 10, 10), block("b", 900, 0, 10, 10), block("c", 0, 20, 10, 10)})
                  .size(),
              1u);
    // Span 0...1000; a gap of exactly 15 (0.015 × span) stays one column, 16 splits.
    const auto columnsWithGap = [](double gap) {
        const double second = 100 + gap;
        const double width = 1000 - second;
        return ReadingOrder::detectColumns({block("a", 0, 0, 100, 10), block("b", 0, 20, 100, 10),
                                            block("c", second, 0, width, 10),
                                            block("d", second, 20, width, 10)})
            .size();
    };
    EXPECT_EQ(columnsWithGap(15), 1u);
    EXPECT_EQ(columnsWithGap(16), 2u);
}

namespace {

// Lines of running text (height 16, pitch 24) filling a column from x to x + width, from `top` on.
void addColumn(std::vector<TextBlock>& blocks, const std::string& name, double x, double width, double top,
               int count) {
    for (int i = 0; i < count; ++i) {
        blocks.push_back(block(name + std::to_string(i + 1), x, top + i * 24.0, width, 16));
    }
}

} // namespace

TEST(ReadingOrder, BandsSeparatedBySpanningBlocksReadColumnByColumn) {
    struct Case {
        std::string name;
        std::vector<TextBlock> blocks;
        std::string text;
    };
    std::vector<Case> cases;
    {
        // A heading and a byline across a 24-pixel gutter (2.4 % of the span), then two columns.
        Case c{"article", {block("Heading", 0, 0, 700, 34), block("Byline", 0, 44, 560, 14)}, ""};
        addColumn(c.blocks, "L", 0, 488, 80, 3);
        addColumn(c.blocks, "R", 512, 488, 80, 3);
        c.text = "Heading\nByline\nL1\nL2\nL3\nR1\nR2\nR3";
        cases.push_back(std::move(c));
    }
    {
        // Two columns, a full-width caption, then three columns under it.
        Case c{"mixed", {}, ""};
        addColumn(c.blocks, "A", 0, 490, 0, 2);
        addColumn(c.blocks, "B", 510, 490, 0, 2);
        c.blocks.push_back(block("Caption", 0, 60, 1000, 16));
        addColumn(c.blocks, "C", 0, 320, 100, 2);
        addColumn(c.blocks, "D", 340, 320, 100, 2);
        addColumn(c.blocks, "E", 680, 320, 100, 2);
        c.text = "A1\nA2\nB1\nB2\nCaption\nC1\nC2\nD1\nD2\nE1\nE2";
        cases.push_back(std::move(c));
    }
    {
        // A sidebar list beside a form: the sidebar is a column, each label reads with its value.
        Case c{"form", {}, ""};
        for (int i = 0; i < 5; ++i) {
            c.blocks.push_back(block("Item" + std::to_string(i + 1), 20, 20 + i * 38.0, 60, 13));
        }
        for (int i = 0; i < 4; ++i) {
            c.blocks.push_back(block("Label" + std::to_string(i + 1), 250, 60 + i * 58.0, 50, 11));
            c.blocks.push_back(block("Value" + std::to_string(i + 1), 370, 59 + i * 58.0, 150, 13));
        }
        c.text =
            "Item1\nItem2\nItem3\nItem4\nItem5\nLabel1 Value1\nLabel2 Value2\nLabel3 Value3\nLabel4 Value4";
        cases.push_back(std::move(c));
    }
    for (const auto& c : cases) {
        std::vector<TextBlock> shuffled(c.blocks.rbegin(), c.blocks.rend());
        const auto sorted = ReadingOrder::sort(shuffled);
        EXPECT_EQ(ReadingOrder::join(sorted, false), c.text) << c.name;
        EXPECT_EQ(ReadingOrder::join(shuffled, false), c.text) << c.name;
    }
    std::vector<TextBlock> article{block("Heading", 0, 0, 700, 34)};
    addColumn(article, "L", 0, 488, 80, 3);
    addColumn(article, "R", 512, 488, 80, 3);
    EXPECT_EQ(ReadingOrder::bands(article).size(), 2u);
    EXPECT_EQ(ReadingOrder::detectColumns(article).size(), 1u); // the heading crosses the gutter
}

TEST(ReadingOrder, WrappedLinesJoinWithinTheirOwnColumn) {
    // Each column's lines reach its own right edge, far short of the page's.
    std::vector<TextBlock> blocks{
        block("left wraps", 0, 0, 480, 16),    block("left ends.", 0, 24, 300, 16),
        block("on", 0, 48, 480, 16),           block("right wraps", 520, 0, 480, 16),
        block("right ends", 520, 24, 200, 16), block("x", 520, 48, 100, 16)};
    EXPECT_EQ(ReadingOrder::join(blocks, true), "left wraps left ends.\non right wraps right ends\nx");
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

// Full-width blocks above and below two columns (a heading, a byline close under it, a footer) are bands of
// their own however near the columns they sit; the columns below are read one after the other.
TEST(ReadingOrder, HeadingsAndBylinesCloseAboveColumnsAreBandsOfTheirOwn) {
    for (const double spacing : {0.0, 4.0, 10.0, 14.0, 20.0}) {
        for (const bool footer : {false, true}) {
            SCOPED_TRACE(testing::Message() << "spacing " << spacing << (footer ? ", with a footer" : ""));
            // A 40-pixel heading across the 58-pixel gutter, a byline 10 pixels under it, then the columns.
            std::vector<TextBlock> blocks{block("H", 20, 0, 560, 40), block("B", 20, 50, 340, 16)};
            const double columnsTop = 66 + spacing;
            addColumn(blocks, "L", 20, 351, columnsTop, 4);
            addColumn(blocks, "R", 429, 351, columnsTop, 4);
            std::vector<std::string> expected{"H", "B", "L1", "L2", "L3", "L4", "R1", "R2", "R3", "R4"};
            if (footer) {
                blocks.push_back(block("F", 20, columnsTop + 3 * 24 + 16 + spacing, 700, 16));
                expected.push_back("F");
            }
            EXPECT_EQ(strings(ReadingOrder::sort(blocks)), expected);
            std::string joined;
            for (const auto& s : expected) {
                joined += (joined.empty() ? "" : "\n") + s;
            }
            EXPECT_EQ(ReadingOrder::join(blocks, false), joined);
        }
    }
}

// A listing in rows whose two longest rows end in a name set apart by a narrow gap, as ls sets them: the
// two names end their rows, they are no column beside the other rows.
TEST(ReadingOrder, TwoRowEndsSetApartByANarrowGapStayInTheirRows) {
    std::vector<TextBlock> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(block("row" + std::to_string(i + 1), 10, 18.0 * i, i < 2 ? 450 : 300 + 10 * i, 14));
    }
    blocks.push_back(block("end1", 480, 0, 70, 14));
    blocks.push_back(block("end2", 480, 18, 70, 14));
    EXPECT_EQ(ReadingOrder::join(ReadingOrder::sort(blocks), false),
              "row1 end1\nrow2 end2\nrow3\nrow4\nrow5\nrow6");
}

// A numbered listing: the narrow strip of numbers is read with the lines beside it, not as a column.
TEST(ReadingOrder, NumbersBesideTheirLinesReadWithThem) {
    std::vector<TextBlock> blocks{block("$ cat -n notes.txt", 10, 0, 200, 14)};
    for (int i = 0; i < 4; ++i) {
        const double y = 18.0 * (i + 1);
        blocks.push_back(block(std::to_string(i + 1), 50, y, 8, 14));
        blocks.push_back(block("line " + std::to_string(i + 1), 75, y, 300 - 20 * i, 14));
    }
    EXPECT_EQ(ReadingOrder::join(ReadingOrder::sort(blocks), false),
              "$ cat -n notes.txt\n1 line 1\n2 line 2\n3 line 3\n4 line 4");
}

// A table without rules: a title, a header row and rows 30 pixels apart of four right-aligned cells 10
// pixels tall. Its columns are no columns of text: it reads row by row, whatever order the blocks come in,
// while running text in two columns of the same geometry still reads column by column.
TEST(ReadingOrder, TablesReadRowByRowAndTwoColumnsOfTextStayColumns) {
    std::vector<TextBlock> byColumn{block("Orders by year", 21, 18, 126, 17)};
    std::string rows = "Orders by year";
    const double rightEdges[] = {60, 150, 240, 330};
    const double widths[] = {30, 45, 22, 43};
    std::vector<std::vector<std::string>> cells(7);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 7; ++r) {
            const std::string cell = r == 0 ? "H" + std::to_string(c + 1) : std::to_string(r * 10 + c + 1);
            // The digits' boxes differ by a pixel or two in top and height, as a comma's tail makes them.
            const double heightHere = (c + r) % 3 == 0 ? 13 : 10;
            byColumn.push_back(
                block(cell, rightEdges[c] - widths[c], 58 + 30.0 * r - (c % 2), widths[c], heightHere));
            cells[static_cast<std::size_t>(r)].push_back(cell);
        }
    }
    for (const auto& row : cells) {
        rows += "\n" + row[0] + " " + row[1] + " " + row[2] + " " + row[3];
    }
    EXPECT_EQ(ReadingOrder::join(ReadingOrder::sort(byColumn), false), rows);
    const std::vector<TextBlock> reversed(byColumn.rbegin(), byColumn.rend());
    EXPECT_EQ(ReadingOrder::join(ReadingOrder::sort(reversed), false), rows);
    EXPECT_EQ(ReadingOrder::detectColumns(byColumn).size(), 1u);

    // Two columns of running text whose lines share a baseline grid, 1.5 line heights apart, and two
    // columns of widely spaced lines, 2.5 line heights apart, with a wide gap between them.
    std::vector<TextBlock> article;
    addColumn(article, "L", 0, 480, 0, 6);
    addColumn(article, "R", 520, 480, 0, 6);
    EXPECT_EQ(ReadingOrder::join(ReadingOrder::sort(article), false),
              "L1\nL2\nL3\nL4\nL5\nL6\nR1\nR2\nR3\nR4\nR5\nR6");
    std::vector<TextBlock> spaced;
    for (int i = 0; i < 3; ++i) {
        spaced.push_back(block("L" + std::to_string(i + 1), 30, 38 + 55.0 * i, 260 - 20 * i, 22));
        spaced.push_back(block("R" + std::to_string(i + 1), 700, 38 + 55.0 * i, 280 - 30 * i, 22));
    }
    EXPECT_EQ(ReadingOrder::join(ReadingOrder::sort(spaced), false), "L1\nL2\nL3\nR1\nR2\nR3");
}
