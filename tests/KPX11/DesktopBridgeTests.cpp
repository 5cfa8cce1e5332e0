/*
 * Checks the conversions between Qt's y-down desktop, the window system's y-up space and the
 * y-down screen space whose origin is the top of the union of all screens. A topology built from
 * the screen list carries both the frames and the y-up bounds, and the later conversions flip
 * about those bounds. A Qt point therefore takes two steps: it is mirrored about the primary
 * screen, then flipped with the topology of the same layout.
 */
#include "KPX11/DesktopBridge.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

ScreenInfo screenAt(std::uint32_t id, QRectF qtGeometry, double scale = 1) {
    return {id, std::nullopt, qtGeometry, scale, "Screen " + std::to_string(id)};
}

TEST(DesktopBridge, FramesFlipAboutTheTopOfTheUnion) {
    struct Case {
        const char* name;
        std::vector<ScreenInfo> screens;
        ScreenRect yUpBounds;
        std::vector<ScreenRect> frames;
    };
    // In "above" the union runs from Qt y -1080 to 900, so it is 1980 high and the primary frame
    // moves down to y 1080. In "right" the second screen reaches 180 below the primary, which puts
    // the y-up bottom at 900 - 1080 = -180.
    const std::vector<Case> cases{
        // Window-system (y-up) primary (0, 0, 1440, 900) and a second screen above it at (0, 900, 1920,
        // 1080).
        {"above",
         {screenAt(1, {0, 0, 1440, 900}), screenAt(2, {0, -1080, 1920, 1080})},
         {0, 0, 1920, 1980},
         {{0, 1080, 1440, 900}, {0, 0, 1920, 1080}}},
        // A second screen to the right whose y-up origin is (1440, -180).
        {"right",
         {screenAt(1, {0, 0, 1440, 900}), screenAt(2, {1440, 0, 1920, 1080})},
         {0, -180, 3360, 1080},
         {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}},
        {"single", {screenAt(7, {0, 0, 1512, 982}, 2)}, {0, 0, 1512, 982}, {{0, 0, 1512, 982}}},
    };
    for (const auto& c : cases) {
        const DisplayTopology t = DesktopBridge::topology(c.screens);
        EXPECT_EQ(t.globalYUpBounds(), c.yUpBounds) << c.name;
        ASSERT_EQ(t.displays().size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const auto& d = t.displays()[i];
            EXPECT_EQ(d.frame(), c.frames[i]) << c.name << " " << i;
            EXPECT_EQ(d.isPrimary(), i == 0);
            EXPECT_EQ(d.displayID(), c.screens[i].displayID);
            EXPECT_EQ(d.localizedName(), c.screens[i].localizedName);
            EXPECT_EQ(d.scale(), PixelScale(c.screens[i].scale));
        }
    }
    EXPECT_EQ(DesktopBridge::topology({}), DisplayTopology::empty);
}

TEST(DesktopBridge, PointerAndConversionsUseTheSameFlip) {
    const std::vector<ScreenInfo> one{screenAt(1, {0, 0, 1512, 982})};
    const DisplayTopology t = DesktopBridge::topology(one);
    // The pointer at window-system (100, 900) is the screen point (100, 82).
    EXPECT_EQ(DesktopBridge::toTopDown(QPointF(100, 900), t), ScreenPoint(100, 82));
    // Qt reports that pointer at (100, 82): mirrored about the primary's bottom edge it is (100, 900).
    EXPECT_EQ(DesktopBridge::windowSystemPoint(QPointF(100, 82), QRectF(0, 0, 1512, 982)), QPointF(100, 900));

    const std::vector<ScreenInfo> two{screenAt(1, {0, 0, 1440, 900}), screenAt(2, {0, -1080, 1920, 1080})};
    const DisplayTopology t2 = DesktopBridge::topology(two);
    // The last point lies outside the bounds, so the round trip also shows that the conversions do
    // not clamp.
    for (ScreenPoint p : {ScreenPoint(0, 0), ScreenPoint(12.5, 1979), ScreenPoint(-3, 4000)}) {
        EXPECT_EQ(DesktopBridge::toTopDown(DesktopBridge::toBottomUp(p, t2), t2), p);
    }
    const ScreenRect r(10, 20, 300, 400.5);
    EXPECT_EQ(DesktopBridge::toTopDown(DesktopBridge::toBottomUp(r, t2), t2), r);
    // A y-up rectangle starts at its lower edge, so its height enters the flip: the bottom at 20 +
    // 400.5 = 420.5 becomes 1980 - 420.5 = 1559.5.
    EXPECT_EQ(DesktopBridge::toBottomUp(r, t2), QRectF(10, 1980 - 420.5, 300, 400.5));
    // A Qt point on the upper screen lands where its frame says.
    const QPointF qtPoint(5, -1000);
    // Mirroring about the primary's height gives 900 + 1000 = 1900, and flipping in the union
    // gives 1980 - 1900 = 80, inside the upper screen's frame of y 0 to 1080.
    const ScreenPoint onUpper =
        DesktopBridge::toTopDown(DesktopBridge::windowSystemPoint(qtPoint, QRectF(0, 0, 1440, 900)), t2);
    EXPECT_EQ(onUpper, ScreenPoint(5, 80));
    EXPECT_EQ(t2.display(onUpper)->displayID(), 2u);
}

} // namespace
} // namespace kp
