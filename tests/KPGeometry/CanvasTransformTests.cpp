/*
 * Checks the conversion between view points on the canvas and pixels of the image, which rests on
 * a zoom, the image point at the canvas origin and the backing scale. A canvas coordinate is
 * (image - origin) * zoom / scale, and toImage inverts this. Around it the tests cover the limits
 * and steps of the zoom, fitting, zooming about an anchor and snapping to device pixels. Tables
 * and worked values pin exact results, while round trips over the zoom stops allow a tiny rounding
 * error.
 */
#include "KPGeometry/CanvasPoint.h"
#include "KPGeometry/CanvasRect.h"
#include "KPGeometry/CanvasSize.h"
#include "KPGeometry/CanvasTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace kp {

// GoogleTest finds these printers by the namespace of the argument, so they stand in kp itself and
// not in the unnamed namespace below.
void PrintTo(const CanvasPoint& p, std::ostream* os) {
    *os << p.description();
}
void PrintTo(const CanvasRect& r, std::ostream* os) {
    *os << r.description();
}

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(CanvasSpace, ValuesAndDescriptions) {
    const CanvasRect r(0, 12.5, 400, 300);
    EXPECT_EQ(r.description(), "[(0vp, 12.5vp) 400vp\u00D7300vp]");
    EXPECT_EQ(CanvasPoint(1, -2).description(), "(1vp, -2vp)");
    EXPECT_EQ(r.maxX(), ViewPt(400));
    EXPECT_EQ(r.maxY(), ViewPt(312.5));
    // The left and top edges belong to the rectangle and the right edge does not: x = 400 is
    // outside. NaN fails every comparison and so is outside too.
    EXPECT_TRUE(r.contains({0, 12.5}));
    EXPECT_FALSE(r.contains({400, 20}));
    EXPECT_FALSE(r.contains({nan, 20}));
    // Each edge moves by 10, so the width goes from 400 to 380 and the height from 300 to 280.
    EXPECT_EQ(r.insetBy(10), CanvasRect(10, 22.5, 380, 280));
    EXPECT_EQ(r.outsetBy(10), CanvasRect(-10, 2.5, 420, 320));
    EXPECT_TRUE(CanvasSize(0, 3).isEmpty());
    EXPECT_TRUE(CanvasRect(0, 0, 3, -1).isEmpty());
    EXPECT_FALSE(CanvasSize(1, 3).isEmpty());
    EXPECT_EQ(CanvasRect::zero, CanvasRect(0, 0, 0, 0));
    EXPECT_EQ(CanvasPoint(QPointF(3, 4)).toQPointF(), QPointF(3, 4));
    EXPECT_EQ(CanvasRect(QRectF(1, 2, 3, 4)), CanvasRect(1, 2, 3, 4));
    // 0.0 and -0.0 compare equal, so their hashes must be equal as well; a hash over the raw bits
    // would keep two points.
    std::unordered_set<CanvasPoint> points{{0.0, 1}, {-0.0, 1}};
    EXPECT_EQ(points.size(), 1u);
}

TEST(CanvasTransform, ClampsZoomOnEveryConstruction) {
    const ImagePoint origin(3, 4);
    EXPECT_EQ(CanvasTransform(100, origin, PixelScale::x1).zoom(), 32);
    EXPECT_EQ(CanvasTransform(0.01, origin, PixelScale::x1).zoom(), 0.05);
    EXPECT_EQ(CanvasTransform(-1, origin, PixelScale::x1).zoom(), 0.05);
    // NaN is not pulled into the range, so code that uses the zoom has to cope with it.
    EXPECT_TRUE(std::isnan(CanvasTransform(nan, origin, PixelScale::x1).zoom()));
    const auto t = CanvasTransform::identity(PixelScale::x2);
    EXPECT_EQ(t, CanvasTransform(1, ImagePoint::zero, PixelScale::x2));
    // The copying setters clamp as the constructor does.
    EXPECT_EQ(t.withZoom(50).zoom(), 32);
    EXPECT_EQ(t.withImageOrigin(origin).imageOrigin(), origin);
    EXPECT_EQ(t.withBackingScale(PixelScale::x3).backingScale(), PixelScale::x3);
    EXPECT_NE(t, t.withZoom(2));
}

TEST(CanvasTransform, ZoomStops) {
    struct Case {
        double zoom;
        bool increasing;
        double expected;
    };
    // A zoom very close to a stop counts as being on it: 0.99995 steps in to 2 and not to 1, and
    // 1.00005 steps out to 2/3. At the ends, 32 and 0.05, the zoom stays where it is.
    const Case cases[] = {
        {1, true, 2},        {0.99995, true, 2},    {1.5, true, 2},        {32, true, 32},
        {24, true, 32},      {0.05, true, 0.0625},  {0.3, true, 1.0 / 3},  {1.0 / 3, true, 0.5},
        {1, false, 2.0 / 3}, {0.0625, false, 0.05}, {0.05, false, 0.05},   {1.00005, false, 2.0 / 3},
        {1.5, false, 1},     {32, false, 24},       {0.5, false, 1.0 / 3},
    };
    for (const auto& c : cases) {
        const CanvasTransform t(c.zoom, ImagePoint::zero, PixelScale::x2);
        EXPECT_EQ(t.nextZoomStop(c.increasing), c.expected) << c.zoom << (c.increasing ? " in" : " out");
    }
    // The outermost stops must equal the limits of the range, otherwise stepping could not reach
    // them or would be clamped.
    EXPECT_EQ(CanvasTransform::zoomStops.front(), CanvasTransform::zoomRange.lowerBound);
    EXPECT_EQ(CanvasTransform::zoomStops.back(), CanvasTransform::zoomRange.upperBound);
}

TEST(CanvasTransform, FitZoom) {
    struct Case {
        ImageSize image;
        CanvasSize viewport;
        double scale;
        double padding;
        double expected;
    };
    // The padding is taken off both sides and the tighter direction decides. For the first case
    // the width gives (800 - 48) * 2 / 2000 = 0.752 and the height (600 - 48) * 2 / 1000 = 1.104.
    // A small image is not enlarged beyond 1, and an empty or NaN size gives 1 too.
    const Case cases[] = {
        {{2000, 1000}, {800, 600}, 2, 24, 0.752},
        {{100, 100}, {800, 600}, 2, 24, 1},
        // The padding eats the viewport: one view point remains each way.
        {{1000, 500}, {40, 40}, 2, 24, 2.0 / 1000},
        {{1000, 500}, {40, 40}, 1, 24, 1.0 / 1000},
        {{0, 100}, {800, 600}, 2, 24, 1},
        {{100, 100}, {800, -1}, 2, 24, 1},
        {{nan, 100}, {800, 600}, 2, 24, 1},
        // Not clamped to the zoom range.
        {{100000, 100000}, {100, 100}, 1, 0, 0.001},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CanvasTransform::fitZoom(c.image, c.viewport, PixelScale(c.scale), c.padding),
                         c.expected)
            << c.image.description() << " in " << c.viewport.description();
}

TEST(CanvasTransform, PixelGridAndInterpolation) {
    struct Case {
        double zoom;
        double alpha;
    };
    // The grid is invisible up to zoom 16, then fades in evenly until 24: at 20 it is halfway,
    // 0.35 * 4 / 8 = 0.175.
    for (const auto& c : {Case{1, 0}, Case{16, 0}, Case{20, 0.175}, Case{24, 0.35}, Case{32, 0.35}})
        EXPECT_DOUBLE_EQ(CanvasTransform(c.zoom, {}, PixelScale::x1).pixelGridAlpha(), c.alpha) << c.zoom;
    // Only the zoom decides, with 1 included; the backing scale of 2 does not move the limit.
    EXPECT_TRUE(CanvasTransform(1, {}, PixelScale::x2).usesNearestNeighbour());
    EXPECT_FALSE(CanvasTransform(0.999, {}, PixelScale::x2).usesNearestNeighbour());
}

TEST(CanvasTransform, AnchoredZoomKeepsTheImagePointUnderTheAnchor) {
    const CanvasTransform t(1, ImagePoint::zero, PixelScale::x2);
    const CanvasPoint anchor(100, 50);
    EXPECT_EQ(t.toImage(anchor), ImagePoint(200, 100));
    const CanvasTransform z = t.zoomed(2, anchor);
    EXPECT_EQ(z.zoom(), 2);
    // At zoom 2 the anchor lies 100 * 2 / 2 = 100 and 50 * 2 / 2 = 50 image pixels from the
    // origin. To keep (200, 100) under it, the origin must move to (100, 50).
    EXPECT_EQ(z.imageOrigin(), ImagePoint(100, 50));
    EXPECT_EQ(z.toImage(anchor), ImagePoint(200, 100));
    EXPECT_EQ(t.zoomed(1000, anchor).zoom(), 32);

    // Fractional scales, a negative origin and an anchor outside the canvas, so that the rule is
    // not only tested on round numbers.
    for (double scale : {1.0, 1.5, 2.0}) {
        const CanvasTransform from(0.7, ImagePoint(-13.25, 41), PixelScale(scale));
        const CanvasPoint a(333.5, -12);
        for (double stop : CanvasTransform::zoomStops) {
            const ImagePoint before = from.toImage(a);
            const ImagePoint after = from.zoomed(stop, a).toImage(a);
            EXPECT_NEAR(after.x.value, before.x.value, 1e-9) << stop;
            EXPECT_NEAR(after.y.value, before.y.value, 1e-9) << stop;
        }
    }
}

TEST(CanvasTransform, SnapsOriginToDevicePixels) {
    const CanvasTransform t(3, ImagePoint(10.1, 0.5), PixelScale::x2);
    const CanvasTransform s = t.snappedToDevicePixels();
    // One image pixel covers 3 device pixels here. 10.1 * 3 = 30.3 rounds to 30, giving 10, and
    // 0.5 * 3 = 1.5 rounds to 2, giving 2/3. The backing scale does not enter into it.
    EXPECT_EQ(s.imageOrigin(), ImagePoint(10, 2.0 / 3.0));
    EXPECT_EQ(s.zoom(), 3);
    EXPECT_EQ(s.backingScale(), PixelScale::x2);
    // Halves round away from zero: -0.25 * 2 = -0.5 becomes -1, which is -0.5 in image pixels.
    EXPECT_EQ(
        CanvasTransform(2, ImagePoint(-0.25, 0.75), PixelScale::x1).snappedToDevicePixels().imageOrigin(),
        ImagePoint(-0.5, 1));
    // Without a positive scale factor there is nothing to snap to.
    const CanvasTransform odd(nan, ImagePoint(0.3, 0.3), PixelScale::x1);
    EXPECT_EQ(odd.snappedToDevicePixels().imageOrigin(), ImagePoint(0.3, 0.3));
}

TEST(CanvasTransform, ConversionsRoundTripAtEveryZoom) {
    const ImagePoint p(123.456, -78.9);
    const ImageRect r(10.5, 20.25, 300, 200);
    for (double scale : {1.0, 1.25, 2.0, 3.0}) {
        for (double zoom : CanvasTransform::zoomStops) {
            const CanvasTransform t(zoom, ImagePoint(-7.5, 33), PixelScale(scale));
            const ImagePoint back = t.toImage(t.toCanvas(p));
            EXPECT_NEAR(back.x.value, p.x.value, 1e-9);
            EXPECT_NEAR(back.y.value, p.y.value, 1e-9);
            const ImageRect rectBack = t.toImage(t.toCanvas(r));
            EXPECT_NEAR(rectBack.origin.x.value, r.origin.x.value, 1e-9);
            EXPECT_NEAR(rectBack.size.height.value, r.size.height.value, 1e-9);
            // A length is only scaled; the origin has no part in it.
            EXPECT_NEAR(t.toImage(t.toCanvas(ImagePx(17))).value, 17, 1e-9);
            // The painter's transform agrees with the point conversion.
            const QPointF mapped = t.toQTransform().map(p.toQPointF());
            // If the two disagreed, the image would be drawn in another place than where the point
            // conversion puts it.
            EXPECT_NEAR(mapped.x(), t.toCanvas(p).x.value, 1e-9);
            EXPECT_NEAR(mapped.y(), t.toCanvas(p).y.value, 1e-9);
        }
    }
    // Zoom 4 at scale 2 makes 4 / 2 = 2 view points per image pixel, so x = 11 lands at (11 - 10)
    // * 2 = 2. Round trips alone would miss an error that both directions share, which these fixed
    // values catch.
    const CanvasTransform t(4, ImagePoint(10, 20), PixelScale::x2);
    EXPECT_EQ(t.toCanvas(ImagePoint(11, 22)), CanvasPoint(2, 4));
    EXPECT_EQ(t.toCanvas(ImageRect(11, 22, 5, 6)), CanvasRect(2, 4, 10, 12));
    EXPECT_EQ(t.toCanvas(ImagePx(3)), ViewPt(6));
}

} // namespace
} // namespace kp
