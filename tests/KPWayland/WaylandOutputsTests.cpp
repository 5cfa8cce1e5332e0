#include "KPWayland/WaylandOutputs.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// A point spans more than one of the layout's units only where the compositor lays a scaled monitor out
// in its own pixels, which it then announces as the logical size.
TEST(WaylandOutputs, aPointSpansTheScaleOnlyWhereTheLayoutIsInPixels) {
    struct Case {
        const char* what;
        QSize layoutSize;
        WaylandOutputs::Output output;
        double expected;
    };
    const Case cases[] = {
        {"scale 1", {1920, 1080}, {{0, 0}, {1920, 1080}, 1}, 1.0},
        {"scale 2, laid out in points", {960, 540}, {{0, 0}, {1920, 1080}, 2}, 1.0},
        {"scale 2, laid out in pixels", {1920, 1080}, {{0, 0}, {1920, 1080}, 2}, 2.0},
        {"scale 3, laid out in pixels, beside another", {3840, 2160}, {{1920, 0}, {3840, 2160}, 3}, 3.0},
        {"turned a quarter, laid out in pixels", {1080, 1920}, {{0, 0}, {1080, 1920}, 2}, 2.0},
        // A fractional 1.5 announced as 2, the layout in points.
        {"fractional, laid out in points", {1280, 720}, {{0, 0}, {1920, 1080}, 2}, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaylandOutputs::layoutUnitsPerPoint(c.layoutSize, c.output), c.expected) << c.what;
}

} // namespace
} // namespace kp
