/*
 * Checks which rows at the top and bottom of a series of frames are taken for bands that stay put
 * while the page scrolls. frameAt draws scrolling content under an optional fixed header, and
 * textured gives a frame to repeat unchanged. A table of frame series runs through
 * StickyBandDetector::detect with default options, then one series runs again with fewer pairs
 * required.
 */
#include "KPStitch/StickyBandDetector.h"
#include "KPStitch/GrayFrame.h"

#include <gtest/gtest.h>

#include <random>

namespace kp {
namespace {

constexpr std::int64_t width = 64;
constexpr std::int64_t height = 1000;

// A frame of a scrolling page with `header` rows of the same text on top of every frame; `flatHeader`
// makes that band one plain colour instead.
GrayFrame frameAt(std::int64_t scroll, std::int64_t header, bool flatHeader = false,
                  std::int64_t rows = height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * rows));
    for (std::int64_t y = 0; y < rows; ++y) {
        // Seeding each row by its page position makes rows move between frames: row 100 at scroll
        // 50 and row 150 at scroll 0 both use seed 150. One generator for the whole frame would
        // lose this.
        std::mt19937 random(static_cast<unsigned>(y + scroll)); // content moves with the scroll
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t value;
            // Header pixels don't depend on the scroll, so they are equal in each frame. The text
            // variant varies along both axes because a flat band counts as background.
            if (y < header)
                value = flatHeader ? 60 : static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
            else
                value = static_cast<std::uint8_t>(random() % 256);
            pixels[y * width + x] = value;
        }
    }
    return GrayFrame(width, rows, std::move(pixels));
}

GrayFrame textured(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random() % 256);
    return GrayFrame(width, height, std::move(pixels));
}

TEST(StickyBandDetector, Cases) {
    const GrayFrame same = textured(1);
    GrayFrame halfFlat = same;
    {
        auto pixels = same.pixels();
        // The flat part is as tall as the 400-row cap, so the top band holds no texture at all,
        // while the bottom one keeps its own.
        std::fill(pixels.begin(), pixels.begin() + 400 * width, 90); // the top 400 rows one flat colour
        halfFlat = GrayFrame(width, height, std::move(pixels));
    }
    GrayFrame oneRowHeader = frameAt(0, 1);
    struct Case {
        const char* name;
        std::vector<GrayFrame> frames;
        StickyBands expected;
    };
    const Case cases[] = {
        {"two frames are not enough", {frameAt(0, 80), frameAt(50, 80)}, StickyBands::none},
        {"a header with text", {frameAt(0, 80), frameAt(50, 80), frameAt(100, 80)}, {80, 0}},
        {"a flat header is background",
         {frameAt(0, 120, true), frameAt(50, 120, true), frameAt(90, 120, true)},
         StickyBands::none},
        {"identical frames reach the cap", {same, same, same}, {400, 400}},
        {"a uniform band is dropped", {halfFlat, halfFlat, halfFlat}, {0, 400}},
        {"one equal row is no band", {oneRowHeader, frameAt(30, 1), frameAt(60, 1)}, StickyBands::none},
        {"different sizes",
         {frameAt(0, 80), frameAt(50, 80), frameAt(100, 80, false, 999)},
         StickyBands::none},
        {"one frame", {frameAt(0, 80)}, StickyBands::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StickyBandDetector::detect(c.frames), c.expected) << c.name;

    // Two frames make a single pair, too few in the table's first case; requiring one pair lets
    // the same frames reveal the 80-row header.
    StickyBandOptions onePair;
    onePair.requiredPairs = 1;
    EXPECT_EQ(StickyBandDetector::detect(std::vector{frameAt(0, 80), frameAt(50, 80)}, onePair),
              (StickyBands{80, 0}));
}

} // namespace
} // namespace kp
