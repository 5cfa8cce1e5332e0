/*
 * Checks how an image becomes a PixelBuffer and how ColorSampler reads colours from one. The
 * buffer holds four bytes per pixel in sRGB with premultiplied alpha, along with a luma value per
 * pixel, and its copies share that storage. Reads by whole or fractional position go through
 * bounds checks. The sampler tests build small images whose pixel counts can be worked out by
 * hand, then check the percentile text colour and the linear-light average, including areas partly
 * or wholly outside the image.
 */
#include "KPMeasure/ColorSampler.h"
#include "KPMeasure/PixelBuffer.h"

#include "TestImages.h"

#include <QColorSpace>

#include <gtest/gtest.h>

namespace kp {
namespace {

using namespace kp::test;

TEST(PixelBuffer, CopiesPixelsTopRowFirstWithLuma) {
    QImage image = filledImage(3, 2, Qt::white);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(2, 1, QColor(10, 20, 30));
    const PixelBuffer buffer = bufferOf(image);

    ASSERT_EQ(buffer.width(), 3);
    ASSERT_EQ(buffer.height(), 2);
    // 3 * 2 pixels of 4 bytes give 24 bytes with no padding at the row ends, and the luma array
    // has one entry per pixel.
    ASSERT_EQ(buffer.bytes().size(), 24u);
    ASSERT_EQ(buffer.luminance().size(), 6u);
    EXPECT_EQ(buffer.bytes()[0], 255);
    EXPECT_EQ(buffer.bytes()[1], 0);
    EXPECT_EQ(buffer.color(0, 0), rgba(255, 0, 0));
    EXPECT_EQ(buffer.color(2, 1), rgba(10, 20, 30));
    EXPECT_EQ(buffer.color(1, 1), rgba(255, 255, 255));
    // Luma stays on the 0 to 255 scale and is weighted from the stored channel values without
    // linearising. The comparison is exact, so the expected value is computed in float as well.
    EXPECT_EQ(buffer.luma(0, 0), 0.2126f * 255.0f);
    EXPECT_EQ(buffer.luma(2, 1), 0.2126f * 10.0f + 0.7152f * 20.0f + 0.0722f * 30.0f);
    // Both arrays run row by row, so pixel (2, 1) in a width of 3 has index 1 * 3 + 2 = 5.
    EXPECT_EQ(buffer.luminance()[5], buffer.luma(2, 1));
}

TEST(PixelBuffer, ReadsOutsideGiveNothing) {
    const PixelBuffer buffer = bufferOf(filledImage(4, 4, Qt::white));
    EXPECT_TRUE(buffer.contains(3, 3));
    EXPECT_FALSE(buffer.contains(4, 0));
    EXPECT_FALSE(buffer.contains(0, -1));
    EXPECT_EQ(buffer.color(-1, 0), std::nullopt);
    // Outside the image luma gives 0, the same as for a black pixel. A caller that has to tell
    // them apart must ask contains or use color, which gives nullopt.
    EXPECT_EQ(buffer.luma(4, 0), 0.0f);
    EXPECT_EQ(buffer.luma(0, -1), 0.0f);
    // The floor of -0.5 is -1: outside.
    EXPECT_EQ(buffer.color(point(-0.5, 3)), std::nullopt);
    EXPECT_EQ(buffer.color(point(3.99, 3.99)), rgba(255, 255, 255));
    EXPECT_EQ(buffer.color(point(4, 0)), std::nullopt);
    // NaN and values beyond the range of int have to be rejected before the conversion to a pixel
    // index, because converting them is undefined behaviour in C++.
    EXPECT_EQ(buffer.color(point(std::nan(""), 0)), std::nullopt);
    EXPECT_EQ(buffer.color(point(1e300, 0)), std::nullopt);
}

TEST(PixelBuffer, SinglePixelAndEmptyImages) {
    const PixelBuffer one = bufferOf(filledImage(1, 1, QColor(1, 2, 3)));
    EXPECT_EQ(one.bytes().size(), 4u);
    EXPECT_EQ(one.luminance().size(), 1u);
    // An empty image gives no buffer at all, so code that holds a PixelBuffer need not expect a
    // size of zero from it.
    EXPECT_FALSE(PixelBuffer::make(raster(QImage())).has_value());
}

TEST(PixelBuffer, ConvertsOtherFormatsAndKeepsPremultipliedValues) {
    // A capture format (BGRA in memory) with a half-transparent pixel.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(200, 100, 50));
    // Premultiplying scales red by alpha: 255 * 128 / 255 = 128, which is the red value expected
    // below. The buffer does not divide it back out.
    image.setPixelColor(1, 0, QColor(255, 0, 0, 128));
    const PixelBuffer buffer = bufferOf(image);
    EXPECT_EQ(buffer.color(0, 0), rgba(200, 100, 50));
    EXPECT_EQ(buffer.color(1, 0), rgba(128, 0, 0, 128));
}

TEST(PixelBuffer, ConvertsOtherColourSpacesToSRGB) {
    QImage image = filledImage(1, 1, QColor(100, 150, 200));
    // setColorSpace only labels the image and leaves its channel values alone, so any change seen
    // below comes from the buffer's own conversion.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QColor expected = QColorSpace(QColorSpace::DisplayP3)
                                .transformationToColorSpace(QColorSpace(QColorSpace::SRgb))
                                .map(QColor(100, 150, 200));
    const RGBA8 color = *bufferOf(image).color(0, 0);
    // Without this check the test could pass on unconverted values if the two colour spaces lay
    // close together. The tolerance of 1 below allows for different rounding on the two paths.
    EXPECT_NE(color, rgba(100, 150, 200));
    EXPECT_NEAR(color.r, expected.red(), 1);
    EXPECT_NEAR(color.g, expected.green(), 1);
    EXPECT_NEAR(color.b, expected.blue(), 1);
}

TEST(PixelBuffer, CopiesShareThePixels) {
    const PixelBuffer buffer = bufferOf(filledImage(2, 2, Qt::black));
    const PixelBuffer copy = buffer;
    // Equal data pointers show that a copy refers to the same pixels instead of duplicating them.
    EXPECT_EQ(copy.bytes().data(), buffer.bytes().data());
}

// A white 41 x 41 image with a black vertical stroke of the given width through the centre column.
QImage strokeImage(int strokeWidth) {
    QImage image = filledImage(41, 41, Qt::white);
    QPainter painter(&image);
    // The integer division centres odd widths on column 20: width 3 covers columns 19 to 21, and
    // width 1 covers column 20 alone.
    painter.fillRect(20 - strokeWidth / 2, 0, strokeWidth, 41, Qt::black);
    return image;
}

// Radius 10 samples a square of side 2 * 10 + 1 = 21, which is 441 pixels. A stroke fills 21 of
// them per column of its width, and a tenth of 441 gives index 44 in the order from dark to light.
TEST(ColorSampler, TextColorIsTheTenthPercentileFromTheDarkEnd) {
    // 63 of 441 samples black: index 44 is black.
    EXPECT_EQ(ColorSampler::textColor(bufferOf(strokeImage(3)), point(20, 20), 10), rgba(0, 0, 0));
    // 21 black samples: index 44 is white.
    EXPECT_EQ(ColorSampler::textColor(bufferOf(strokeImage(1)), point(20, 20), 10), rgba(255, 255, 255));
    // Light text on a dark ground gives the ground.
    QImage inverted = strokeImage(3);
    // After inverting, 378 of the 441 samples are black and only 63 are white, so index 44 falls
    // on the ground, not the stroke.
    inverted.invertPixels();
    EXPECT_EQ(ColorSampler::textColor(bufferOf(inverted), point(20, 20), 10), rgba(0, 0, 0));
}

TEST(ColorSampler, TextColorNearEdges) {
    QImage image = filledImage(5, 5, Qt::white);
    // Around column 0, row 3, radius 1 leaves six samples inside: columns 0 and 1 of rows 2 to 4.
    // A tenth of six cuts to index 0, so this single black pixel decides the result.
    image.setPixelColor(0, 3, Qt::black);
    const PixelBuffer buffer = bufferOf(image);
    // The centre (-0.5, 3) is cut toward zero to column 0; only the inside part of the square is sampled.
    EXPECT_EQ(ColorSampler::textColor(buffer, point(-0.5, 3), 1), rgba(0, 0, 0));
    // The square spans columns -6 to -4, so no sample is left and the result is nullopt rather
    // than a made-up colour.
    EXPECT_EQ(ColorSampler::textColor(buffer, point(-5, 3), 1), std::nullopt);
    EXPECT_EQ(ColorSampler::textColor(buffer, point(2, 2), -1), std::nullopt);
    EXPECT_EQ(ColorSampler::textColor(buffer, point(std::nan(""), 2), 10), std::nullopt);
    // Radius 0 samples the one pixel.
    EXPECT_EQ(ColorSampler::textColor(buffer, point(0.9, 3.9), 0), rgba(0, 0, 0));
}

TEST(ColorSampler, AverageIsTakenInLinearLight) {
    QImage image = filledImage(2, 1, Qt::black);
    image.setPixelColor(1, 0, Qt::white);
    // Black and white average to 0.5 in linear light, which encodes to about 0.735 in sRGB, or
    // 188. Averaging the stored bytes would give about 128.
    EXPECT_EQ(ColorSampler::averageColor(bufferOf(image), rect(0, 0, 2, 1)), rgba(188, 188, 188));

    // A uniform area averages to itself, whatever its alpha, and comes back opaque.
    const PixelBuffer plain = bufferOf(filledImage(8, 8, QColor(30, 144, 255)));
    EXPECT_EQ(ColorSampler::averageColor(plain, rect(1, 1, 5, 5)), rgba(30, 144, 255));
}

TEST(ColorSampler, AverageCoversWholePixels) {
    QImage image = filledImage(20, 20, Qt::black);
    // The red block covers only columns and rows 10 and 11, so taking in one pixel too many on a
    // side would mix in black and change the average.
    for (int y = 10; y < 12; ++y)
        for (int x = 10; x < 12; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0));
    const PixelBuffer buffer = bufferOf(image);
    // Start cut to 10, end ceil(11.6) = 12: exactly the four red pixels.
    EXPECT_EQ(ColorSampler::averageColor(buffer, rect(10.6, 10.6, 1, 1)), rgba(255, 0, 0));
    // Clipped to the image.
    EXPECT_EQ(ColorSampler::averageColor(buffer, rect(-5, -5, 10, 10)), rgba(0, 0, 0));
    // From here on no pixel remains to be averaged: the area starts right of column 19, ends above
    // row 0, has no width, or has a NaN coordinate.
    EXPECT_EQ(ColorSampler::averageColor(buffer, rect(30, 0, 5, 5)), std::nullopt);
    EXPECT_EQ(ColorSampler::averageColor(buffer, rect(0, -10, 5, 5)), std::nullopt);
    EXPECT_EQ(ColorSampler::averageColor(buffer, rect(2, 2, 0, 5)), std::nullopt);
    EXPECT_EQ(ColorSampler::averageColor(buffer, rect(2, std::nan(""), 3, 5)), std::nullopt);
}

} // namespace
} // namespace kp
