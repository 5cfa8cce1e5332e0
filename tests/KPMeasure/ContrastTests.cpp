/*
 * Checks the two contrast measures for a text colour on a background: the WCAG 2 ratio and the
 * signed APCA value Lc. Each measure feeds a classification, the ratio a level and Lc a verdict. A
 * table of colour pairs runs through both chains, and further tables probe the bounds of the
 * classes directly. The last tests cover alpha and the gap around zero in the APCA output.
 */
#include "KPMeasure/Contrast.h"

#include <cmath>

#include "TestImages.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using test::rgba;

const RGBA8 white = rgba(255, 255, 255);
const RGBA8 black = rgba(0, 0, 0);

struct PairCase {
    RGBA8 text;
    RGBA8 background;
    double ratio;
    // This is the level for text of normal size, since the test passes false for large text.
    Contrast::WCAGLevel level;
    // The sign gives the direction: positive for dark text on a light ground, negative for light
    // on dark. Swapping a pair changes the size too, as black on white gives 106.04 and white on
    // black -107.88.
    double lc;
    std::string_view verdict;
};

// Expected values recomputed independently from the published formulas.
const PairCase pairCases[] = {
    {black, white, 21, Contrast::WCAGLevel::aaa, 106.04067321268862, "Any text"},
    {white, black, 21, Contrast::WCAGLevel::aaa, -107.88473318309848, "Any text"},
    {rgba(118, 118, 118), white, 4.542224959605253, Contrast::WCAGLevel::aa, 71.57239122246546,
     "Large text only"},
    {rgba(119, 119, 119), white, 4.478089453577214, Contrast::WCAGLevel::aaLarge, 71.11110332561125,
     "Large text only"},
    {rgba(30, 144, 255), white, 3.2364916476061145, Contrast::WCAGLevel::aaLarge, 58.99803768069709,
     "Headlines only"},
    {white, rgba(30, 144, 255), 3.2364916476061145, Contrast::WCAGLevel::aaLarge, -64.41595385420622,
     "Large text only"},
    {rgba(136, 136, 136), white, 3.5448862152994005, Contrast::WCAGLevel::aaLarge, 63.056469930209424,
     "Large text only"},
    // Both near black: the soft clamp brings the pair below APCA's minimum output.
    {rgba(20, 20, 20), rgba(40, 40, 40), 1.2495569404975733, Contrast::WCAGLevel::fail, 0, "Invisible"},
    {rgba(255, 0, 0), rgba(0, 0, 255), 2.148936170212766, Contrast::WCAGLevel::fail, -20.313299765604636,
     "Invisible"},
    {rgba(77, 77, 77), rgba(77, 77, 77), 1, Contrast::WCAGLevel::fail, 0, "Invisible"},
};

TEST(Contrast, MeasuresPairs) {
    for (const PairCase& c : pairCases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.text.r) << "," << int(c.text.g) << "," << int(c.text.b) << " on "
                     << int(c.background.r) << "," << int(c.background.g) << "," << int(c.background.b));
        // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so black and
        // white give 1.05 / 0.05 = 21. It does not depend on which colour is the text, unlike
        // apca, where the order of the arguments matters.
        const double ratio = Contrast::wcag2(c.text, c.background);
        EXPECT_NEAR(ratio, c.ratio, 1e-9);
        EXPECT_DOUBLE_EQ(Contrast::wcag2(c.background, c.text), ratio);
        EXPECT_EQ(Contrast::wcagLevel(ratio, false), c.level);
        const double lc = Contrast::apca(c.text, c.background);
        EXPECT_NEAR(lc, c.lc, 1e-9);
        EXPECT_EQ(Contrast::apcaVerdict(lc), c.verdict);
    }
}

TEST(Contrast, LevelBoundsBelongToTheHigherLevel) {
    using L = Contrast::WCAGLevel;
    struct Case {
        double ratio;
        L normal;
        L large;
    };
    // Large text needs less contrast: it reaches AA at 3 and AAA at 4.5, where normal text needs
    // 4.5 and 7. Normal text from 3 up to 4.5 is reported as AA Large, and the same ratio for
    // large text is plain AA.
    const Case cases[] = {
        {1, L::fail, L::fail}, {2.999, L::fail, L::fail}, {3, L::aaLarge, L::aa}, {4.4999, L::aaLarge, L::aa},
        {4.5, L::aa, L::aaa},  {6.999, L::aa, L::aaa},    {7, L::aaa, L::aaa},    {21, L::aaa, L::aaa},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Contrast::wcagLevel(c.ratio, false), c.normal) << c.ratio;
        EXPECT_EQ(Contrast::wcagLevel(c.ratio, true), c.large) << c.ratio;
    }
    EXPECT_EQ(Contrast::rawValue(L::fail), "Fail");
    EXPECT_EQ(Contrast::rawValue(L::aaLarge), "AA Large");
    EXPECT_EQ(Contrast::rawValue(L::aa), "AA");
    EXPECT_EQ(Contrast::rawValue(L::aaa), "AAA");
}

TEST(Contrast, VerdictBoundsBelongToTheirRow) {
    struct Case {
        double lc;
        std::string_view verdict;
    };
    // The verdict goes by the size of Lc alone, so 90 and -90 agree. A bound belongs to the better
    // verdict: 75 is still "Body text", while 89.99 just misses "Any text".
    const Case cases[] = {
        {90, "Any text"},    {-90, "Any text"},       {89.99, "Body text"},   {75, "Body text"},
        {-75, "Body text"},  {60, "Large text only"}, {45, "Headlines only"}, {30, "Not for text"},
        {29.9, "Invisible"}, {0, "Invisible"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Contrast::apcaVerdict(c.lc), c.verdict) << c.lc;
}

TEST(Contrast, IgnoresAlpha) {
    const RGBA8 halfBlack = rgba(0, 0, 0, 128);
    // Blended over white, half-transparent black would be a mid grey with a ratio of about 4. The
    // full 21 shows that the colour channels are used as they stand.
    EXPECT_DOUBLE_EQ(Contrast::wcag2(halfBlack, white), 21);
    EXPECT_DOUBLE_EQ(Contrast::apca(halfBlack, white), Contrast::apca(black, white));
}

TEST(Contrast, NonZeroLcIsAtLeastTheOffsetAway) {
    // Sweep greys over greys: every non-zero Lc clears the minimum output less the offset.
    for (int t = 0; t < 256; t += 5)
        for (int b = 0; b < 256; b += 5) {
            const double lc = Contrast::apca(rgba(t, t, t), rgba(b, b, b));
            if (lc != 0) {
                // APCA drops results below 10 to zero and moves the rest 2.7 toward zero, so the
                // smallest non-zero size is 10 - 2.7 = 7.3. fabs covers both polarities, and 1e-9
                // allows for rounding.
                EXPECT_GE(std::fabs(lc), 7.3 - 1e-9) << t << " on " << b;
            }
        }
}

} // namespace
} // namespace kp
