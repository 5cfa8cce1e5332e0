#include "KPImaging/PNGRowFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace kp {
namespace {

using Row = std::vector<std::uint8_t>;

// What a decoder does with one filtered row: the reference the filters must invert exactly.
Row unfilter(std::span<const std::uint8_t> filtered, const Row& prior, std::size_t bpp) {
    const std::uint8_t type = filtered[0];
    Row out(filtered.size() - 1);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        int predictor = 0;
        if (type == 1) predictor = a;
        if (type == 2) predictor = b;
        if (type == 3) predictor = (a + b) / 2;
        if (type == 4) {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        out[i] = static_cast<std::uint8_t>(filtered[i + 1] + predictor);
    }
    return out;
}

// Rows of `pixels` pixels from f(x, y, channel).
template <class F> std::vector<Row> rows(int count, int pixels, int bpp, F f) {
    std::vector<Row> result;
    for (int y = 0; y < count; ++y) {
        Row row(static_cast<std::size_t>(pixels * bpp));
        for (int i = 0; i < pixels * bpp; ++i)
            row[i] = static_cast<std::uint8_t>(f(i / bpp, y, i % bpp));
        result.push_back(row);
    }
    return result;
}

TEST(PNGRowFilter, EachFilterWinsWhereItFitsAndInvertsExactly) {
    std::mt19937 random(3);
    const auto noise = [&](int, int, int) { return static_cast<int>(random() % 256); };
    struct Case {
        const char* name;
        int bpp;
        std::vector<Row> rows;
        std::uint8_t lastType; // the filter chosen for the last row
    };
    // Widths of 1 to 37 pixels: a vector loop must get its head and its tail right.
    const Case cases[] = {
        {"noise is left alone", 3, rows(3, 37, 3, noise), 0},
        {"a horizontal ramp uses Sub", 4,
         rows(3, 33, 4, [](int x, int y, int ch) { return 7 * x + ch + 100 * y; }), 1},
        {"equal rows use Up", 3, rows(3, 29, 3, [](int x, int, int ch) { return (x * 97 + ch * 31) % 251; }),
         2},
        {"one pixel", 3, rows(2, 1, 3, [](int, int y, int ch) { return 200 + y + ch; }), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t rowBytes = c.rows.front().size();
        PNGRowFilter filter(rowBytes, c.bpp, PNGRowFilter::Choice::all);
        Row prior(rowBytes, 0);
        std::uint8_t type = 255;
        for (const Row& row : c.rows) {
            const auto filtered = filter.filter(row.data());
            ASSERT_EQ(filtered.size(), rowBytes + 1);
            type = filtered[0];
            ASSERT_LE(type, 4);
            EXPECT_EQ(unfilter(filtered, prior, static_cast<std::size_t>(c.bpp)), row);
            prior = row;
        }
        EXPECT_EQ(type, c.lastType);
    }
}

TEST(PNGRowFilter, EveryFilterInvertsOnRandomRows) {
    // Whichever filter wins, the bytes must come back: random rows over many widths and both pixel sizes,
    // smooth enough in both directions that each of the five filters wins somewhere.
    std::mt19937 random(9);
    bool chosen[5] = {};
    for (const int bpp : {3, 4}) {
        for (int pixels = 1; pixels <= 70; pixels += 3) {
            const std::size_t rowBytes = static_cast<std::size_t>(pixels * bpp);
            PNGRowFilter filter(rowBytes, bpp, PNGRowFilter::Choice::all);
            Row prior(rowBytes, 0);
            for (int y = 0; y < 6; ++y) {
                Row row(rowBytes);
                for (std::size_t i = 0; i < rowBytes;
                     ++i) // smooth with noise, so that every filter gets chosen
                    row[i] =
                        static_cast<std::uint8_t>(prior[i] / 2 + (i > 0 ? row[i - 1] / 2 : 0) + random() % 9);
                const auto filtered = filter.filter(row.data());
                ASSERT_LE(filtered[0], 4);
                chosen[filtered[0]] = true;
                EXPECT_EQ(unfilter(filtered, prior, static_cast<std::size_t>(bpp)), row)
                    << bpp << " " << pixels << " " << y;
                prior = row;
            }
        }
    }
    for (int type = 0; type < 5; ++type)
        EXPECT_TRUE(chosen[type]) << "filter " << type << " never chosen";
}

} // namespace
} // namespace kp
