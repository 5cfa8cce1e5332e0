#include "KPMeasure/ElementFitter.h"
#include "KPMeasure/RulerEngine.h"

#include "TestImages.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kp {
namespace {

using namespace kp::test;

RulerReading reading(Axis axis, double length, ImagePoint start, ImagePoint end) {
    return RulerReading{axis, ImagePx(length), start, end};
}

TEST(RulerEngine, MeasuresAUniformRunToTheImageEdges) {
    const PixelBuffer buffer = bufferOf(filledImage(200, 50, Qt::white));
    EXPECT_EQ(RulerEngine::measure(point(5, 5), Axis::horizontal, buffer),
              reading(Axis::horizontal, 200, point(0, 5), point(200, 5)));
    EXPECT_EQ(RulerEngine::measure(point(5, 5), Axis::vertical, buffer),
              reading(Axis::vertical, 50, point(5, 0), point(5, 50)));
    // The fraction is cut for the pixel, kept for the other coordinate.
    EXPECT_EQ(RulerEngine::measure(point(10.7, 3.2), Axis::horizontal, buffer),
              reading(Axis::horizontal, 200, point(0, 3.2), point(200, 3.2)));
}

TEST(RulerEngine, MeasuresTheGapBetweenTwoBoxes) {
    QImage image = filledImage(300, 40, Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 100, 40, QColor(40, 40, 40));
    painter.fillRect(200, 0, 100, 40, QColor(40, 40, 40));
    painter.end();
    const PixelBuffer buffer = bufferOf(image);
    EXPECT_EQ(RulerEngine::measure(point(150, 20), Axis::horizontal, buffer),
              reading(Axis::horizontal, 100, point(100, 20), point(200, 20)));
    EXPECT_EQ(RulerEngine::measure(point(250, 20), Axis::horizontal, buffer),
              reading(Axis::horizontal, 100, point(200, 20), point(300, 20)));
}

TEST(RulerEngine, SimilarityIsWithinTheThresholdOfTheStartPixel) {
    // Greys 100 and 125 differ by 25 in luma (to float rounding); the second pixel ends the run.
    QImage image = filledImage(3, 1, QColor(125, 125, 125));
    image.setPixelColor(0, 0, QColor(100, 100, 100));
    const PixelBuffer buffer = bufferOf(image);
    EXPECT_EQ(RulerEngine::measure(point(0, 0), Axis::horizontal, buffer, 24),
              reading(Axis::horizontal, 1, point(0, 0), point(1, 0)));

    // A difference of exactly the threshold counts as similar; the next float below it does not.
    const float difference = std::fabs(buffer.luma(1, 0) - buffer.luma(0, 0));
    EXPECT_EQ(RulerEngine::measure(point(0, 0), Axis::horizontal, buffer, difference)->length, ImagePx(3));
    EXPECT_EQ(
        RulerEngine::measure(point(0, 0), Axis::horizontal, buffer, std::nextafter(difference, 0.0f))->length,
        ImagePx(1));
}

TEST(RulerEngine, AGradientEndsWhereItDriftsTooFarFromTheStart) {
    // Each column 5 gray levels brighter than the last: neighbours are similar, but the start pixel decides.
    QImage image(40, 1, QImage::Format_RGBA8888_Premultiplied);
    for (int x = 0; x < 40; ++x)
        image.setPixelColor(x, 0, QColor(5 * x, 5 * x, 5 * x));
    const PixelBuffer buffer = bufferOf(image);
    // From column 10 (gray 50): columns 6 (30) to 14 (70) lie within 24 (to float rounding, 20 apart each
    // way).
    const auto r = RulerEngine::measure(point(10, 0), Axis::horizontal, buffer);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->start, point(6, 0));
    EXPECT_EQ(r->end, point(15, 0));
}

TEST(RulerEngine, NoReadingOutsideTheImage) {
    const PixelBuffer buffer = bufferOf(filledImage(10, 10, Qt::white));
    EXPECT_EQ(RulerEngine::measure(point(-0.5, 3), Axis::horizontal, buffer)->start, point(0, 3));
    EXPECT_EQ(RulerEngine::measure(point(-1, 3), Axis::horizontal, buffer), std::nullopt);
    EXPECT_EQ(RulerEngine::measure(point(10, 3), Axis::vertical, buffer), std::nullopt);
    EXPECT_EQ(RulerEngine::measure(point(3, INFINITY), Axis::vertical, buffer), std::nullopt);
}

// A black square on a white ground.
PixelBuffer squareOnWhite() {
    QImage image = filledImage(300, 300, Qt::white);
    QPainter painter(&image);
    painter.fillRect(100, 100, 40, 40, Qt::black);
    painter.end();
    return bufferOf(image);
}

TEST(ElementFitter, SnapsASelectionInsideAnElementToItsEdges) {
    const PixelBuffer buffer = squareOnWhite();
    EXPECT_EQ(ElementFitter::fit(rect(110, 110, 10, 10), buffer), rect(100, 100, 40, 40));
    // A loose selection around the square: each side starts on white and finds no further edge outward.
    EXPECT_EQ(ElementFitter::fit(rect(95, 95, 50, 50), buffer), rect(95, 95, 50, 50));
}

TEST(ElementFitter, LeavesTheRectangleWhereNoEdgeIsFound) {
    const PixelBuffer buffer = squareOnWhite();
    // The centre lines (row and column 55) miss the square.
    EXPECT_EQ(ElementFitter::fit(rect(50, 50, 10, 10), buffer), rect(50, 50, 10, 10));
    EXPECT_EQ(ElementFitter::fit(rect(110, 110, 0, 10), buffer), rect(110, 110, 0, 10));
    EXPECT_EQ(ElementFitter::fit(rect(110, 110, 10, -1), buffer), rect(110, 110, 10, -1));
    // Wholly outside the image: every scan starts outside.
    EXPECT_EQ(ElementFitter::fit(rect(400, 400, 10, 10), buffer), rect(400, 400, 10, 10));
}

TEST(ElementFitter, EachSideMovesAtMost240Pixels) {
    // From column 290 the 240th step backward lands on column 50: a black band ending there is found, one
    // ending a column earlier is out of reach. The right scan meets the image border first.
    for (const auto& [bandWidth, expectedLeft] : {std::pair{51, 51.0}, std::pair{50, 290.0}}) {
        QImage image = filledImage(600, 20, Qt::white);
        QPainter painter(&image);
        painter.fillRect(0, 0, bandWidth, 20, Qt::black);
        painter.end();
        const ImageRect fitted = ElementFitter::fit(rect(290, 5, 10, 10), bufferOf(image));
        EXPECT_EQ(fitted.origin.x, ImagePx(expectedLeft)) << bandWidth;
        EXPECT_EQ(fitted.origin.x.value + fitted.size.width.value, 300) << bandWidth;
        // The top and bottom scans run out of the 20-row image without an edge.
        EXPECT_EQ(fitted.origin.y, ImagePx(5));
        EXPECT_EQ(fitted.size.height, ImagePx(10));
    }
}

TEST(ElementFitter, SoftGradientsDoNotStopAScan) {
    // Neighbours differ by 5; the step at column 70 is a hard one.
    QImage image(100, 5, QImage::Format_RGBA8888_Premultiplied);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 5; ++y)
            image.setPixelColor(x, y, x < 70 ? QColor(3 * x, 3 * x, 3 * x) : QColor(0, 0, 0));
    const PixelBuffer buffer = bufferOf(image);
    const ImageRect fitted = ElementFitter::fit(rect(10, 1, 10, 2), buffer);
    EXPECT_EQ(fitted.origin.x.value + fitted.size.width.value, 70);
    EXPECT_EQ(fitted.origin.x, ImagePx(10));
}

} // namespace
} // namespace kp
