/*
 * Checks the renderer pixel by pixel on small patterned images. The tests build a document from
 * the fixtures, pass AnnotationRenderer::flatten the services of a RenderRig, and compare the
 * result with a separate reference: the body drawn alone, the base image or ConcealRenderer's own
 * patch. Those references come from the same drawing code, so the tests prove that flattening adds
 * and loses nothing, not that a body looks right. Two tests call draw on a painter instead, with
 * the export flag off as on the canvas. The rig also counts allocations and can make one fail,
 * which the tests of reuse and of errors depend on.
 */
#include "../KPAnnotations/ConcealProbe.h"
#include "KPAnnotations/ConcealRenderer.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using namespace test;

// The coordinates in the tests are written for this size: the crop at x = 100 with width 140, for
// example, ends exactly at 240. A change here means checking them all.
constexpr int width = 240;
constexpr int height = 160;

// Kinds that put no pixels of the image or of stored data: the output is exactly the body's own drawing.
TEST(Flatten, BodyKindsComeOutAsTheirOwnDrawing) {
    struct Case {
        const char* name;
        AnyAnnotationBody body;
        AnnotationStyle style;
    };
    const Case cases[] = {
        {"arrow", ArrowBody({20, 30}, {180, 120}, 0.2, true), strokeStyle(5)},
        {"line", LineBody({10, 10}, {200, 140}), strokeStyle(3)},
        {"rectangle", RectangleBody(ImageRect(30, 30, 100, 60), 6), strokeStyle(4, FillMode::translucent)},
        {"oval", OvalBody(ImageRect(40, 20, 120, 90)), strokeStyle(4, FillMode::opaque, 0.7)},
        {"text", TextBody("Label", {20, 40}, ImagePoint(200, 140), true), strokeStyle(3)},
        {"freehand", FreehandBody({{10, 10}, {50, 80}, {120, 40}, {200, 120}}), strokeStyle(6)},
        {"highlighter", HighlighterBody({{20, 100}, {200, 100}}), strokeStyle(8)},
        {"counter", CounterBody({120, 80}, 3), strokeStyle(3)},
        {"spotlight", SpotlightBody(ImageRect(60, 40, 80, 60), SpotlightBody::Shape::ellipse, 0.6),
         strokeStyle()},
        {"ruler", RulerBody({20, 130}, {220, 130}, RulerBody::Unit::pixels), strokeStyle(2)},
    };
    const QImage base = patternImage(width, height);
    for (const Case& c : cases) {
        const Annotation annotation = make(c.body, c.style);
        // A rig for each case starts with empty caches and counters, so no case can pass on what
        // an earlier one left behind.
        RenderRig rig;
        const auto flattened = AnnotationRenderer::flatten(document(base, {annotation}), rig.services());
        ASSERT_TRUE(flattened.has_value()) << c.name;
        const QImage& out = flattened->image.qImage();
        // Zero tolerance holds because bodyDrawnOn also draws antialiased and with the export flag
        // on; a change to either side's painter set-up breaks the equality.
        EXPECT_EQ(largestDifference(out, bodyDrawnOn(base, annotation)), 0) << c.name;
        // The comparison above would also pass if neither side drew anything, so the body must
        // change at least one pixel.
        EXPECT_GT(largestDifference(out, base), 0) << c.name << " drew nothing";
        EXPECT_FALSE(flattened->notice().has_value()) << c.name;
    }
}

// After a crop the annotations keep their place on the shot, so some now lie beyond the image's edge.
TEST(Flatten, AfterACropOnlyWhatLiesInsideTheImageShows) {
    const QImage base = patternImage(width, height);
    ShotDocument doc = document(base);
    // The crop is put straight into the document, which moves no annotation, so the ones below are
    // given in the cropped image's coordinates.
    doc.rasterOps.emplace_back(RasterOp::Crop{ImageRect(100, 0, 140, 160)});
    const QImage cropped = base.copy(100, 0, 140, 160);
    // As the store leaves them after that crop: moved left by 100.
    const Annotation box = make(RectangleBody(ImageRect(-40, 20, 100, 60), 0), strokeStyle(4));
    // Spans x from -90 to -30, so its hole ends left of the image's edge at 0.
    const Annotation spotlightOutside =
        make(SpotlightBody(ImageRect(-90, 40, 60, 60), SpotlightBody::Shape::rectangle, 0.6));
    // Spans x from -30 to 30 and y from 40 to 100, so the right half of its hole lies in the
    // image.
    const Annotation spotlightAcross =
        make(SpotlightBody(ImageRect(-30, 40, 60, 60), SpotlightBody::Shape::rectangle, 0.6));
    doc.annotations.append(box);
    doc.annotations.append(spotlightOutside);
    RenderRig rig;
    const auto flattened = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(flattened.has_value());
    // The box's part inside, and no dimming from a spotlight that lies wholly outside.
    EXPECT_EQ(largestDifference(flattened->image.qImage(), bodyDrawnOn(cropped, box)), 0);

    // A spotlight whose hole reaches into the image still dims the rest of it.
    doc.annotations.append(spotlightAcross);
    const auto dimmed = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(dimmed.has_value());
    // This point lies outside the hole and clear of the box. It is x = 200 in the base, where red
    // is 200 * 7 mod 256 = 120, which leaves room to get darker.
    EXPECT_LT(qRed(dimmed->image.qImage().pixel(100, 150)), qRed(cropped.pixel(100, 150)));
    // Inside the visible part of the hole, x 0 to 30 and y 40 to 100, nothing is dimmed: the pixel
    // is the same as with the box alone.
    EXPECT_EQ(dimmed->image.qImage().pixel(10, 60), bodyDrawnOn(cropped, box).pixel(10, 60));
}

TEST(Flatten, ConcealmentsReplaceTheirAreaWithTheirPatchAndNothingElse) {
    const QImage base = patternImage(width, height);
    const ImageRect rect(50, 40, 90, 70);
    // The same area in whole pixels, for testing which side of the edge a pixel is on and for
    // finding its place in the patch.
    const QRect area(50, 40, 90, 70);
    for (const ConcealMode mode : {ConcealMode::pixelate, ConcealMode::blur, ConcealMode::solid}) {
        const ConcealBody body(rect, mode, 10);
        RenderRig rig;
        const auto flattened = AnnotationRenderer::flatten(document(base, {make(body)}), rig.services());
        ASSERT_TRUE(flattened.has_value());
        const QImage& out = flattened->image.qImage();
        // The patch is computed from the untouched base, so the output must match a concealment of
        // the original pixels. Its own coordinates start at the area's corner: output pixel (50,
        // 40) is patch pixel (0, 0).
        const auto patch = ConcealRenderer::patch(body, RasterImage(base, PixelScale::x1));
        ASSERT_TRUE(patch.has_value());

        int changed = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (area.contains(x, y)) {
                    // A fatal assertion stops at the first wrong pixel instead of reporting
                    // thousands of them.
                    ASSERT_EQ(out.pixel(x, y), patch->image.qImage().pixel(x - area.x(), y - area.y()))
                        << rawValue(mode) << " at " << x << "," << y;
                    changed += out.pixel(x, y) != base.pixel(x, y);
                } else {
                    // No editor guide in the output either.
                    ASSERT_EQ(out.pixel(x, y), base.pixel(x, y)) << rawValue(mode) << " at " << x << "," << y;
                }
            }
        }
        // Guards against a patch that merely repeats the image, which would pass the comparison
        // above. Of the 90 * 70 = 6300 pixels, more than 5670 must differ from the base.
        EXPECT_GT(changed, area.width() * area.height() * 9 / 10) << rawValue(mode);
    }
}

// Left half green and right half magenta under the magnifier's source, so the inset's halves show.
QImage twoToneSource(const ImageRect& source) {
    QImage base = patternImage(width, height);
    QPainter painter(&base);
    const QRectF s = source.toQRectF();
    painter.fillRect(QRectF(s.left(), s.top(), s.width() / 2, s.height()), QColor(0, 255, 0));
    painter.fillRect(QRectF(s.center().x(), s.top(), s.width() / 2, s.height()), QColor(255, 0, 255));
    return base;
}

// The frame is centred on (140, 80) and enlarges twice, so a point 20 pixels from the centre shows
// the source 10 pixels from it. Output (120, 80) therefore shows source x = 130, in the green
// half, and output (160, 80) shows x = 150, in the magenta half.
TEST(Flatten, AMagnifierShowsItsSourceEnlargedInsideItsFrame) {
    const ImageRect frame(100, 40, 80, 80);
    for (const bool circular : {true, false}) {
        const MagnifierBody body(frame, 2, circular);
        const QImage base = twoToneSource(body.sourceRect());
        const Annotation annotation = make(body, strokeStyle(2));
        RenderRig rig;
        const auto flattened = AnnotationRenderer::flatten(document(base, {annotation}), rig.services());
        ASSERT_TRUE(flattened.has_value());
        const QImage& out = flattened->image.qImage();
        EXPECT_EQ(out.pixelColor(120, 80), QColor(0, 255, 0)) << circular;
        EXPECT_EQ(out.pixelColor(160, 80), QColor(255, 0, 255)) << circular;
        // The corner of the frame's box: outside an ellipse, inside a rounded rectangle.
        if (circular) {
            // The point is 36 pixels left of and above the centre, about 51 away, while the
            // circle's radius is 40. It must show the base, untouched by either the inset or the
            // frame's stroke.
            EXPECT_EQ(out.pixel(104, 44), bodyDrawnOn(base, annotation).pixel(104, 44));
            EXPECT_EQ(out.pixel(104, 44), base.pixel(104, 44));
        } else {
            EXPECT_EQ(out.pixelColor(104, 44), QColor(0, 255, 0));
        }
        // Beyond the frame the image is untouched.
        EXPECT_EQ(out.pixel(90, 80), base.pixel(90, 80));
    }
}

// A one-pixel red and blue checkerboard: its own pixels are pure red or pure blue, every concealment
// of it a mixture.
QImage checkeredSecret(const QRect& secret) {
    QImage base = patternImage(width, height);
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // comparisons.
    for (int y = secret.top(); y <= secret.bottom(); ++y) {
        for (int x = secret.left(); x <= secret.right(); ++x)
            base.setPixelColor(x, y, (x + y) % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    }
    return base;
}

TEST(Flatten, AConcealedAreaNeverShowsThroughAMagnifier) {
    const QRect secret(20, 20, 60, 60);
    const QImage base = checkeredSecret(secret);
    const Annotation conceal = make(ConcealBody(ImageRect(20, 20, 60, 60), ConcealMode::pixelate, 8));
    // Its source (40, 40, 20, 20) lies inside the secret.
    const Annotation magnifier = make(MagnifierBody(ImageRect(10, 10, 80, 80), 4, false), strokeStyle(1));
    // The inset lies 4 pixels inside the frame, which keeps the frame's stroke out of the count.
    // It still contains the whole secret, x and y from 20 to 79.
    const QRect inset(14, 14, 72, 72);
    // The zeros expected below mean something only if the base has many pure pixels here; the
    // checkerboard alone gives 60 * 60 = 3600.
    ASSERT_GT(test::purePixels(base, inset), 1000);

    // Above the concealment and below it.
    for (const bool magnifierOnTop : {true, false}) {
        // The order in the document is the drawing order. With the concealment on top, a border of
        // the inset, such as x from 14 to 19, still sticks out from under it, so the magnifier's
        // source must be concealed in that order too.
        RenderRig rig;
        auto doc =
            magnifierOnTop ? document(base, {conceal, magnifier}) : document(base, {magnifier, conceal});
        const auto flattened = AnnotationRenderer::flatten(doc, rig.services());
        ASSERT_TRUE(flattened.has_value());
        EXPECT_EQ(test::purePixels(flattened->image.qImage(), inset), 0) << magnifierOnTop;
        EXPECT_EQ(test::purePixels(flattened->image.qImage(), secret), 0) << magnifierOnTop;
        EXPECT_GT(largestDifference(flattened->image.qImage(), base, secret), 100);
    }

    // On the canvas the concealment may be the one under a gesture, drawn elsewhere: the inset still
    // shows it applied.
    RenderRig rig;
    // A deep copy, so that painting on the canvas leaves the base as it was.
    QImage canvas = base.copy();
    QPainter painter(&canvas);
    const auto doc = document(base, {conceal, magnifier});
    // The concealment is passed as skipped, so its own patch is not drawn. The inset covers the
    // whole secret, so a pure pixel found there would have come through the magnifier.
    AnnotationRenderer::draw(doc.annotations, doc.origin, painter,
                             RenderContext{PixelScale::x1, false, doc.origin.bounds()}, {conceal.id},
                             rig.services());
    painter.end();
    EXPECT_EQ(test::purePixels(canvas, inset), 0);
}

TEST(Flatten, APlacedPictureIsDrawnAtTheStyleOpacityWhateverTheColour) {
    const QImage base = patternImage(width, height);
    const QByteArray green = solidPng(4, 3, QColor(0, 255, 0));
    for (const double opacity : {1.0, 0.5}) {
        AnnotationStyle style = strokeStyle(2, FillMode::none, opacity);
        // A strong red with an alpha of 0.1 would show at once if the picture were tinted with the
        // colour or faded by its alpha.
        style.color = RGBAColor{1, 0, 0, 0.1};
        RenderRig rig;
        const auto flattened = AnnotationRenderer::flatten(
            document(base, {make(ImageOverlayBody(ImageRect(50, 50, 40, 30), green, 4.0 / 3), style)}),
            rig.services());
        ASSERT_TRUE(flattened.has_value());
        // The centre of the picture, away from its scaled edges. At opacity 0.5 the red beneath,
        // 70 * 7 mod 256 = 234, should come out near 117; the tolerance of 2 allows for rounding.
        const QColor under = base.pixelColor(70, 65);
        const QColor out = flattened->image.qImage().pixelColor(70, 65);
        EXPECT_NEAR(out.red(), under.red() * (1 - opacity), 2) << opacity;
        EXPECT_NEAR(out.green(), under.green() * (1 - opacity) + 255 * opacity, 2) << opacity;
        EXPECT_NEAR(out.blue(), under.blue() * (1 - opacity), 2) << opacity;
        // No editor guide around it in the output.
        EXPECT_EQ(flattened->image.qImage().pixel(48, 65), base.pixel(48, 65));
    }
}

TEST(Flatten, WithoutAnnotationsTheComposedImageItselfComesBack) {
    const QImage base = patternImage(width, height);
    auto doc = document(base, {}, PixelScale::x2);
    RenderRig rig;
    const auto plain = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(plain.has_value());
    // Equal cache keys mean that both images share the same pixel data, so nothing was copied or
    // redrawn.
    EXPECT_EQ(plain->image.qImage().cacheKey(), doc.origin.qImage().cacheKey());

    doc.backdrop = Backdrop::plain;
    const auto framed = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(framed->image.size(), doc.render().size());
    EXPECT_GT(framed->image.size().width.value, double(width));
    // The rig served both calls, so neither the plain nor the framed result asked the services for
    // a new image.
    EXPECT_EQ(rig.allocations, 0);
}

TEST(Flatten, KeepsThePixelSizeAndScaleOfTheComposedImage) {
    const QImage base = patternImage(width, height);
    auto doc = document(base, {make(LineBody({0, 0}, {240, 160}))}, PixelScale::x2);
    doc.backdrop = Backdrop::dark;
    RenderRig rig;
    const auto flattened = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(flattened.has_value());
    EXPECT_EQ(flattened->image.pixelScale(), PixelScale::x2);
    // Compared with the rendered document rather than the base, because the backdrop is part of
    // the composed image.
    EXPECT_EQ(flattened->image.size(), doc.render().size());
}

TEST(Flatten, FailsInsteadOfLeavingTheAnnotationsOut) {
    const QImage base = patternImage(width, height);
    const Annotation conceal = make(ConcealBody(ImageRect(20, 20, 60, 60), ConcealMode::pixelate, 8));
    const Annotation magnifier = make(MagnifierBody(ImageRect(10, 10, 80, 80), 4, false));
    struct Case {
        const char* name;
        int failingAllocation;
        RenderError expected;
    };
    // The order of allocations matters: the output comes first, then the concealed source. The
    // error carries the size that was asked for, and the 80-pixel frame enlarged 4 times needs a
    // source of 20 by 20.
    const Case cases[] = {
        {"the output", 1, RenderError::couldNotAllocate(width, height)},
        // The magnifier's source (40, 40, 20, 20) with the concealment drawn over it.
        {"a magnifier's concealed source", 2, RenderError::couldNotAllocate(20, 20)},
    };
    for (const Case& c : cases) {
        RenderRig rig;
        rig.failAllocationNumber = c.failingAllocation;
        const auto flattened =
            AnnotationRenderer::flatten(document(base, {conceal, magnifier}), rig.services());
        // Fatal, because error() may be read only when the result holds no value.
        ASSERT_FALSE(flattened.has_value()) << c.name;
        EXPECT_EQ(flattened.error(), c.expected) << c.name;
    }
    EXPECT_EQ(RenderError::couldNotAllocate(2000, 65535).message(),
              "There is not enough memory to draw the annotations on a 2000 × 65535 image.");

    RenderRig rig;
    // An annotation is included so that the call cannot succeed by handing back an image that
    // needs no drawing.
    const auto empty = AnnotationRenderer::flatten(document(QImage(), {conceal}), rig.services());
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().is<RenderError::EmptyImage>());
}

TEST(Draw, SkippedAnnotationsAreLeftOutWholeAndThePainterIsLeftAsFound) {
    const QImage base = patternImage(width, height);
    const Annotation conceal = make(ConcealBody(ImageRect(20, 20, 60, 60), ConcealMode::solid, 8));
    const Annotation line = make(LineBody({0, 100}, {240, 100}));
    const auto doc = document(base, {conceal, line});
    const RenderContext render{PixelScale::x1, false, doc.origin.bounds()};

    const auto drawn = [&](const std::unordered_set<AnnotationID>& skipping) {
        QImage canvas = base.copy();
        QPainter painter(&canvas);
        // The painter gets a state unlike the default, so that a renderer which resets it instead
        // of restoring it is caught.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.25, 0);
        painter.setOpacity(0.9);
        const QTransform before = painter.transform();
        RenderRig rig;
        AnnotationRenderer::draw(doc.annotations, doc.origin, painter, render, skipping, rig.services());
        EXPECT_EQ(painter.transform(), before);
        EXPECT_EQ(painter.opacity(), 0.9);
        EXPECT_FALSE(painter.hasClipping());
        return canvas;
    };
    const QImage all = drawn({});
    const QImage withoutConceal = drawn({conceal.id});
    // A new random id matches no annotation, so skipping it must give the same result as skipping
    // nothing.
    const QImage unknownSkipped = drawn({AnnotationID(QUuid::createUuid())});
    EXPECT_EQ(largestDifference(all, unknownSkipped), 0);
    // Neither its patch nor its guide.
    EXPECT_EQ(largestDifference(withoutConceal, base, QRect(15, 15, 70, 70)), 0);
    // Shows that the concealment does change this region when it is drawn, without which the check
    // above would prove nothing. The region leaves 5 pixels around the concealment for its guide.
    EXPECT_GT(largestDifference(all, base, QRect(15, 15, 70, 70)), 0);
    // The rows around the line at y = 100: skipping one annotation must not alter another.
    EXPECT_EQ(largestDifference(withoutConceal, all, QRect(0, 95, 240, 10)), 0);
}

} // namespace
} // namespace kp
