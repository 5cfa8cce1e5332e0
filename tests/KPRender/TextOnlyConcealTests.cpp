/*
 * Renders text-only concealments over small test images and checks which pixels change and how
 * often text recognition runs. Each test builds a document from a base image and passes it, with
 * the services of a RenderRig, to AnnotationRenderer, then compares the result with the base or
 * with a fully pixelated patch. The rig is the state shared within a test: its answer sets the
 * outcome of a search, and its search counter and stored text regions show whether an earlier
 * result was used again.
 */
#include "KPAnnotations/ConcealRenderer.h"
#include "RenderFixtures.h"

#include "../KPRecognition/RecognitionTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kp {
namespace {

using namespace test;

// The area shared by the tests over 600 by 200 images. It spans x 20 to 580 and y 60 to 160, so it
// takes in the probe rectangle at (450, 130), which lies clear of the text.
const ImageRect concealed(20, 60, 560, 100);

QImage secretLine() {
    QImage image = whiteImage(600, 200);
    drawText(image, "Secret token 4711", 40, 120, 28);
    return image;
}

// The default intensity has to equal the 8 used for the pixelate patches below, because the
// failure tests compare the two pixel by pixel.
Annotation textOnly(double intensity = 8) {
    return make(ConcealBody(concealed, ConcealMode::textOnly, intensity));
}

TEST(TextOnlyConceal, HidesTheTextAndLeavesTheRestOfTheArea) {
    const QImage base = secretLine();
    RenderRig rig;
    const auto flattened = AnnotationRenderer::flatten(document(base, {textOnly()}), rig.services());
    ASSERT_TRUE(flattened.has_value());
    EXPECT_FALSE(flattened->notice().has_value());
    const QImage& out = flattened->image.qImage();
    const QRect ink = inkBox(base);
    // Without this check an empty ink box would let the darkness loop run over nothing and pass.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(largestDifference(out, base, ink), 100);
    // Far from the text inside the area, nothing changes.
    EXPECT_EQ(largestDifference(out, base, QRect(450, 130, 120, 25)), 0);
    // The ink's own pixels are gone: no pixel as dark as the text remains.
    int dark = 0;
    // The bounds are inclusive because QRect::bottom() and right() name the last row and column
    // inside the rectangle.
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        for (int x = ink.left(); x <= ink.right(); ++x)
            dark += qGray(out.pixel(x, y)) < 60;
    }
    EXPECT_EQ(dark, 0);
}

// A terminal: white, gray and coloured text on a dark ground. The export pixelates every pixel of it.
TEST(TextOnlyConceal, HidesLightAndColouredTextOnADarkGround) {
    const QImage base = fixture("terminal.png");
    RenderRig rig;
    const ImageRect whole(0, 0, base.width(), base.height());
    const auto flattened = AnnotationRenderer::flatten(
        document(base, {make(ConcealBody(whole, ConcealMode::textOnly, 8))}), rig.services());
    ASSERT_TRUE(flattened.has_value());
    const QImage& out = flattened->image.qImage();
    // The bottom right corner stands for the background colour, so the fixture must have no text
    // there.
    const QRgb ground = base.pixel(base.width() - 1, base.height() - 1);
    int ink = 0, unchanged = 0;
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QRgb p = base.pixel(x, y);
            // The largest channel difference finds coloured text that a gray value would miss.
            // Blue (0, 0, 200) on black has a gray of only 31, but a difference of 200 here, well
            // over the limit of 96.
            const int d = std::max({std::abs(qRed(p) - qRed(ground)), std::abs(qGreen(p) - qGreen(ground)),
                                    std::abs(qBlue(p) - qBlue(ground))});
            if (d > 96) {
                ++ink;
                unchanged += out.pixel(x, y) == p ? 1 : 0;
            }
        }
    }
    // Guards the check below, which would hold trivially if no pixel counted as text.
    ASSERT_GT(ink, 1000);
    EXPECT_EQ(unchanged, 0) << "of " << ink << " text pixels";
}

TEST(TextOnlyConceal, AnAreaWithoutTextConcealsNothing) {
    const QImage base = whiteImage(600, 200);
    RenderRig rig;
    const auto flattened = AnnotationRenderer::flatten(document(base, {textOnly()}), rig.services());
    ASSERT_TRUE(flattened.has_value());
    EXPECT_FALSE(flattened->notice().has_value());
    EXPECT_EQ(largestDifference(flattened->image.qImage(), base), 0);
}

TEST(TextOnlyConceal, AFailedSearchHidesTheWholeAreaTellsTheUserAndIsTriedAgain) {
    const QImage base = secretLine();
    RenderRig rig;
    rig.answer = std::unexpected(RecognitionError::failed("the engine could not start"));
    const Annotation annotation = textOnly();
    const auto doc = document(base, {annotation});

    const auto flattened = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(flattened.has_value());
    ASSERT_EQ(flattened->textSearchFailures.size(), 1u);
    EXPECT_EQ(flattened->textSearchFailures.front().annotation, annotation.id);
    EXPECT_EQ(flattened->notice(),
              "The text under a text-only concealment could not be found, so all of its area is hidden. "
              "Text recognition failed: the engine could not start");
    // The expected result is an ordinary pixelation with the same rectangle and intensity, so a
    // failed search must look exactly like concealing everything.
    const auto whole = ConcealRenderer::patch(ConcealBody(concealed, ConcealMode::pixelate, 8),
                                              RasterImage(base, PixelScale::x1));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(flattened->image.qImage().copy(whole->rect.toQRectF().toRect()), whole->image.qImage());

    // Nothing was kept: the next export searches again, and finds the text once the engine works.
    EXPECT_EQ(rig.textRegions.count(), 0u);
    rig.answer.reset();
    const auto again = AnnotationRenderer::flatten(doc, rig.services());
    ASSERT_TRUE(again.has_value());
    // One failed search plus one retry. A remembered failure would leave the count at 1.
    EXPECT_EQ(rig.searches, 2);
    EXPECT_FALSE(again->notice().has_value());
    EXPECT_EQ(largestDifference(again->image.qImage(), base, QRect(450, 130, 120, 25)), 0);
}

TEST(TextOnlyConceal, IsRecognizedOncePerRasterNotOncePerExport) {
    RenderRig rig;
    rig.answer = std::vector<ImageRect>{ImageRect(40, 90, 200, 40)};
    // With a backdrop every export composes a raster of its own.
    auto doc = document(secretLine(), {textOnly()});
    doc.backdrop = Backdrop::plain;
    // Shows that two renders of the same document give images with different cache keys. The
    // single search counted below therefore cannot come from recognising the same QImage object.
    ASSERT_NE(doc.render().qImage().cacheKey(), doc.render().qImage().cacheKey());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(AnnotationRenderer::flatten(doc, rig.services()).has_value());
    EXPECT_EQ(rig.searches, 1);

    // Other pixels under the same rectangle are another search.
    auto other = document(whiteImage(600, 200), {textOnly()});
    other.backdrop = Backdrop::plain;
    ASSERT_TRUE(AnnotationRenderer::flatten(other, rig.services()).has_value());
    // The rig gives the same answer for both documents, so only the counter, going from 1 to 2,
    // reveals the second search.
    EXPECT_EQ(rig.searches, 2);
}

TEST(TextOnlyConceal, OnTheCanvasAFailedSearchAlsoHidesTheWholeArea) {
    const QImage base = secretLine();
    RenderRig rig;
    rig.answer = std::unexpected(RecognitionError::failed("no language data"));
    const auto doc = document(base, {textOnly()});
    QImage canvas = base.copy();
    QPainter painter(&canvas);
    const auto failures = AnnotationRenderer::draw(doc.annotations, doc.origin, painter,
                                                   RenderContext{PixelScale::x1, false, doc.origin.bounds()},
                                                   {}, rig.services());
    // Painting has to be finished before the canvas is read back.
    painter.end();
    EXPECT_EQ(failures.size(), 1u);
    const auto whole = ConcealRenderer::patch(ConcealBody(concealed, ConcealMode::pixelate, 8),
                                              RasterImage(base, PixelScale::x1));
    ASSERT_TRUE(whole.has_value());
    // Inside the editor guide along its edge.
    const QRect inner = whole->rect.toQRectF().toRect().adjusted(2, 2, -2, -2);
    // The patch has its own origin, so the rectangle is shifted into it. With a patch starting at
    // (20, 60), the inner rectangle starts at (22, 62) on the canvas and at (2, 2) in the patch.
    EXPECT_EQ(canvas.copy(inner),
              whole->image.qImage().copy(inner.translated(-whole->rect.toQRectF().topLeft().toPoint())));
}

} // namespace
} // namespace kp
