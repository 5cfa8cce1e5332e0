/*
 * Checks the ruler, a line with end ticks and a label that gives its length. The text from
 * measurement is sized by TextRenderer and placed by labelPlate, and dirtyBounds must hold the
 * result, so these have to agree on text and font size. Hit testing follows the line and its end
 * handles and leaves the label out.
 */
#include "KPAnnotations/RulerBody.h"
#include "KPAnnotations/TextRenderer.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using Unit = RulerBody::Unit;
using test::alphaAt;
using test::clearOutside;
using test::render;
using test::style;

TEST(RulerBody, Measurement) {
    struct Case {
        ImagePoint end;
        Unit unit;
        double scale;
        const char* expected;
    };
    // The length for (3, 4) is 5. Points divide it by the pixel scale, 5/2 = 2.5 and 5/3 or about
    // 1.67, while pixels ignore the scale. Rounding comes last, so 0.42 reads 0 and 1200.6 reads
    // 1201.
    const Case cases[] = {
        {{3, 4}, Unit::pixels, 2, "5 px"},     {{3, 4}, Unit::points, 2, "3 pt"}, // 2.5 rounds away from zero
        {{3, 4}, Unit::points, 3, "2 pt"},     {{120, 0}, Unit::pixels, 1, "120 px"},
        {{0.3, 0.3}, Unit::pixels, 1, "0 px"}, {{-1200.6, 0}, Unit::pixels, 1, "1201 px"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RulerBody({0, 0}, c.end, c.unit).measurement(PixelScale(c.scale)), QString(c.expected));
    }
    EXPECT_EQ(fromRawValue<Unit>("pixels"), Unit::pixels);
    EXPECT_EQ(fromRawValue<Unit>("px"), std::nullopt);
    EXPECT_EQ(suffix(Unit::points), "pt");
    EXPECT_EQ(label(Unit::pixels), "Pixels");
}

TEST(RulerBody, GeometryEditsAndHitTest) {
    const RulerBody ruler({0, 0}, {100, 0}, Unit::points);
    // The dirty bounds hold the label's plate on either side of the line.
    const AnnotationStyle labelled = style(2, FillMode::none, StrokeDash::solid, RGBAColor::red, 20);
    const QSizeF text = TextRenderer::measure(ruler.measurement(PixelScale(1)), 20);
    const ImageRect dirty = ruler.dirtyBounds(labelled);
    // labelPlate places the label by the room in the image, but dirtyBounds isn't given the image,
    // so its one rectangle must hold the plate for a roomy image and for one 30 high.
    for (const ImageRect& image : {ImageRect(-500, -500, 1000, 1000), ImageRect(0, 0, 100, 30)})
        EXPECT_TRUE(dirty.toQRectF().contains(ruler.labelPlate(text, labelled, image)));
    const RulerBody upright({0, 0}, {0, 100}, Unit::points);
    EXPECT_TRUE(upright.dirtyBounds(labelled).toQRectF().contains(upright.labelPlate(text, labelled, {})));
    EXPECT_EQ(ruler.bounds(), ImageRect(0, 0, 100, 0));
    // (50, 48) lies at about 43.8 degrees, and the true flag snaps it to 45.
    const RulerBody moved = ruler.applying({HandleRole::endpoint(false), {50, 48}, true}, style(1));
    EXPECT_NEAR(moved.end.x.value, moved.end.y.value, 1e-9); // 45 degrees
    EXPECT_EQ(moved.unit, Unit::points);
    EXPECT_EQ(ruler.applying({HandleRole::corner(HandleRole::Corner::topLeft), {5, 5}, false}, style(1)),
              ruler);
    EXPECT_EQ(ruler.translated({1, 1}), RulerBody({1, 1}, {101, 1}, Unit::points));

    EXPECT_EQ(ruler.hitTest({1, 1}, 3, style(4)), HitResult::handle(HandleRole::endpoint(true)));
    EXPECT_EQ(ruler.hitTest({50, 5}, 3, style(4)), HitResult::body());
    EXPECT_EQ(ruler.hitTest({50, 5.5}, 3, style(4)), std::nullopt);
    EXPECT_EQ(ruler.hitTest({50, 18}, 3, style(4)), std::nullopt); // the label plate is not hit

    const RulerBody tiny({0, 0}, {0.3, 0.3}, Unit::pixels);
    EXPECT_EQ(tiny.handles(style(1)).size(), 2u);
    // The point is equally far from both ends, about 0.22, and the start handle wins. A ruler too
    // short to draw keeps its handles, so it can still be grabbed.
    EXPECT_EQ(tiny.hitTest({0.2, 0.1}, 1, style(1)), HitResult::handle(HandleRole::endpoint(true)));
}

TEST(RulerBody, DrawsLineTicksAndALabelBelowALeftToRightRuler) {
    test::requireAnnotationFont();
    const AnnotationStyle s = style(2, FillMode::none, StrokeDash::dashed, RGBAColor::amber, 20);
    const RulerBody ruler({20, 40}, {140, 40}, Unit::pixels);
    const QImage image = render(ruler, s, 160, 100);
    // Solid whatever the dash: every pixel along the line is drawn.
    for (int x = 22; x < 138; ++x)
        ASSERT_EQ(alphaAt(image, x, 40), 255) << x;
    // Ticks reach max(2.5 × 2, 6) = 6 either side.
    EXPECT_GT(alphaAt(image, 20, 35), 200);
    EXPECT_GT(alphaAt(image, 140, 45), 200);
    EXPECT_EQ(alphaAt(image, 20, 32), 0);
    // The plate is centred at (80, 40 + 12 + 6) below the line, black at 0.65 (or white text on it).
    const QColor plate = image.pixelColor(80 - int(TextRenderer::measure("120 px", 20).width() / 2) - 3, 58);
    // 0.65 × 255 is about 166. The pixel lies 3 to the left of the text, so it shows bare plate
    // without a glyph.
    EXPECT_NEAR(plate.alpha(), 166, 2);
    EXPECT_LT(plate.red(), 5);
    // Row 22 mirrors the plate's centre, 40 - 18, so it would be painted if the label were on the
    // other side.
    EXPECT_EQ(alphaAt(image, 80, 22), 0); // nothing above the line
    const ImageRect dirty = ruler.dirtyBounds(s);
    EXPECT_TRUE(clearOutside(image, int(dirty.minX().value), int(dirty.minY().value), int(dirty.maxX().value),
                             int(dirty.maxY().value)));
    // Looks for a single pure white pixel around the plate, since where the glyphs fall depends on
    // the font.
    bool white = false;
    for (int x = 40; x < 120 && !white; ++x)
        for (int y = 46; y < 72 && !white; ++y)
            white = image.pixelColor(x, y) == QColor(255, 255, 255);
    EXPECT_TRUE(white) << "the label text is white";

    // Drawn right to left, the label moves above the line.
    const QImage reversed = render(RulerBody({140, 40}, {20, 40}, Unit::pixels), s, 160, 100);
    // The limit of 100 accepts bare plate at 166 as well as text.
    EXPECT_GT(alphaAt(reversed, 80, 22), 100);
    EXPECT_EQ(alphaAt(reversed, 80, 58), 0);
}

TEST(RulerBody, TheLabelStaysInTheImageAndOffTheLine) {
    test::requireAnnotationFont();
    // Width 4 gives ticks of 2.5 × 4 = 10, and size 28 makes a large plate. Rulers 4 or 6 px from
    // an edge leave no room for it between line and edge.
    const AnnotationStyle s = style(4, FillMode::none, StrokeDash::solid, RGBAColor::amber, 28);
    const ImageRect image(0, 0, 400, 300);
    struct Case {
        const char* what;
        RulerBody ruler;
    };
    const Case cases[] = {
        {"upright, along the left edge", RulerBody({6, 40}, {6, 260}, RulerBody::Unit::pixels)},
        {"upright, along the right edge", RulerBody({394, 260}, {394, 40}, RulerBody::Unit::pixels)},
        {"level, along the bottom edge", RulerBody({40, 296}, {300, 296}, RulerBody::Unit::pixels)},
        {"short and upright", RulerBody({200, 140}, {200, 160}, RulerBody::Unit::pixels)},
        {"short and slanted", RulerBody({200, 140}, {214, 154}, RulerBody::Unit::pixels)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QSizeF text = TextRenderer::measure(c.ruler.measurement(PixelScale(1)), s.fontSize);
        const QRectF plate = c.ruler.labelPlate(text, s, image);
        EXPECT_TRUE(image.toQRectF().contains(plate));
        // Nothing of the plate within the tick's reach of the line, the ticks' ends included.
        const QPointF a = c.ruler.start.toQPointF(), b = c.ruler.end.toQPointF();
        // 1/64 is exact in binary, so t reaches 1 and the far end is tested too. On the longest
        // ruler, 260 px, the samples are about 4 px apart.
        for (double t = 0; t <= 1; t += 1.0 / 64) {
            const QPointF p = a + (b - a) * t;
            const double tick = RulerBody::tickLength(s);
            EXPECT_FALSE(plate.adjusted(-tick, -tick, tick, tick).contains(p)) << p.x() << "," << p.y();
        }
        // As drawn: the line's middle keeps its colour, and all of the length's digits are on the image.
        const QImage drawn = render(c.ruler, s, 400, 300);
        const QPoint middle = ((a + b) / 2).toPoint();
        // Alpha alone can't show that the middle is uncovered, since a plate over the line is
        // opaque there too. The black plate would pull red well below 200.
        EXPECT_EQ(drawn.pixelColor(middle).alpha(), 255);
        EXPECT_GT(drawn.pixelColor(middle).red(), 200);
        const ImageRect dirty = c.ruler.dirtyBounds(s);
        EXPECT_TRUE(dirty.toQRectF().contains(plate));
    }
}

TEST(RulerBody, TooShortDrawsNothing) {
    const RulerBody tiny({10, 10}, {10.3, 10.3}, Unit::pixels);
    // An empty rectangle has no inside, so this checks the whole image. The ruler is about 0.42 px
    // long.
    EXPECT_TRUE(clearOutside(render(tiny, style(4), 40, 40), 0, 0, 0, 0));
}

} // namespace
} // namespace kp
