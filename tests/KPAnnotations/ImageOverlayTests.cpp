/*
 * Checks pictures placed on an image: the codec that shrinks them and stores them as PNG, and the
 * body that holds those bytes with a rectangle and the picture's aspect. ImageOverlayBody::make
 * joins the two, so its tests decode the stored data again to see what was kept. Later tests pass
 * placeholder bytes straight to the constructor, as resizing and guide drawing do not need a real
 * picture.
 */
#include "KPAnnotations/ImageOverlayBody.h"
#include "KPAnnotations/ImageOverlayCodec.h"
#include "RenderProbe.h"

#include <gtest/gtest.h>

#include <random>

namespace kp {
namespace {

using test::style;
using Corner = HandleRole::Corner;

RasterImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(20, 120, 220));
    // The scale is 2, but the codec's limits and the sizes expected below count pixels, so 1000 ×
    // 500 stays 1000 × 500.
    return RasterImage(image, PixelScale(2));
}

TEST(ImageOverlayCodec, ShrinksTheLongerSideToTheLimitByTruncation) {
    struct Case {
        int width, height, limit, expectedWidth, expectedHeight;
    } cases[] = {
        {4000, 3000, 2048, 2048, 1536},
        {1000, 500, 2048, 1000, 500},
        {2215, 100, 2048, 2047, 92},
        {300, 900, 100, 33, 100},
    };
    // Both sides are multiplied by limit / longer side and cut to whole pixels: 100 × 2048 / 2215
    // = 92.46 gives 92. The longer side itself can come out a hair under 2048 in floating point
    // and then gives 2047. Smaller pictures are not enlarged.
    for (const Case& c : cases) {
        const auto png = ImageOverlayCodec::encode(picture(c.width, c.height), c.limit);
        ASSERT_TRUE(png);
        const auto decoded = ImageOverlayCodec::decode(*png, ImageOverlayBody::maximumBytes, 4096);
        ASSERT_TRUE(decoded) << c.width;
        EXPECT_EQ(decoded->size(), ImageSize(c.expectedWidth, c.expectedHeight))
            << c.width << "x" << c.height;
    }
}

TEST(ImageOverlayCodec, EncodesWithoutResolutionAndRoundTripsPixels) {
    const auto png = ImageOverlayCodec::encode(picture(3, 2), 2048);
    ASSERT_TRUE(png);
    EXPECT_FALSE(png->contains("pHYs"));
    const auto decoded = ImageOverlayCodec::decode(*png, ImageOverlayBody::maximumBytes, 2048);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->qImage().pixelColor(2, 1), QColor(20, 120, 220));
}

TEST(ImageOverlayCodec, DecodeRefusesWhatIsNotASmallIntactPng) {
    const QByteArray png = *ImageOverlayCodec::encode(picture(40, 30), 2048);
    // Both limits are inclusive: exactly the PNG's size in bytes and exactly its longer side pass.
    EXPECT_TRUE(ImageOverlayCodec::decode(png, png.size(), 40));
    EXPECT_FALSE(ImageOverlayCodec::decode(png, png.size() - 1, 40));                   // too many bytes
    EXPECT_FALSE(ImageOverlayCodec::decode(png, png.size(), 39));                       // too wide
    // The closing IEND chunk takes 12 bytes: length, type and checksum of 4 each, with no data.
    EXPECT_FALSE(ImageOverlayCodec::decode(png.left(png.size() - 12), png.size(), 40)); // no end chunk
    EXPECT_FALSE(ImageOverlayCodec::decode(QByteArray("\x89PNG\r\n\x1a\n", 8), png.size(), 40));
    EXPECT_FALSE(ImageOverlayCodec::decode(QByteArray(), png.size(), 40));
    QByteArray huge = png; // a header claiming 100000 × 100000 pixels is refused before any allocation
    // Width and height follow 8 bytes of signature and 8 of chunk length and type, so they start
    // at 16 and 20. They are big-endian: 0x000186A0 is 100000.
    huge[16] = 0, huge[17] = 1, huge[18] = char(0x86), huge[19] = char(0xA0);
    huge[20] = 0, huge[21] = 1, huge[22] = char(0x86), huge[23] = char(0xA0);
    EXPECT_FALSE(ImageOverlayCodec::decode(huge, ImageOverlayBody::maximumBytes, 2048));
}

TEST(ImageOverlayBody, MakeKeepsTheAspectOfThePictureAndTheRectangleGiven) {
    const auto body = ImageOverlayBody::make(picture(4000, 3000), ImageRect(5, 5, 10, 10));
    ASSERT_TRUE(body);
    // The aspect comes from the picture as given, neither from the square rectangle nor from the
    // shrunk copy, where truncation could shift it.
    EXPECT_DOUBLE_EQ(body->naturalAspect, 4000.0 / 3000);
    EXPECT_EQ(body->rect, ImageRect(5, 5, 10, 10));
    EXPECT_EQ(ImageOverlayCodec::decode(body->data, ImageOverlayBody::maximumBytes, 2048)->size(),
              ImageSize(2048, 1536));
}

TEST(ImageOverlayBody, MakeRefusesAPngOverTheByteLimit) {
    // Noise does not compress: 2048 × 1500 random pixels are well over 8 MiB of PNG.
    QImage noise(2048, 1500, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(noise.scanLine(y));
        // Setting the top byte makes each pixel opaque on a little-endian machine, so random
        // colours are valid premultiplied values.
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random() | 0xFF000000u;
    }
    const RasterImage image(noise, PixelScale(1));
    // Shows first that encoding succeeds and exceeds the limit, so the refusal below is down to
    // the byte count.
    ASSERT_GT(ImageOverlayCodec::encode(image, 2048)->size(), ImageOverlayBody::maximumBytes);
    EXPECT_FALSE(ImageOverlayBody::make(image, ImageRect(0, 0, 10, 10)));
}

TEST(ImageOverlayBody, ConstructorReplacesAnAspectThatIsNotPositive) {
    // NaN is listed because a test for aspect <= 0 alone would let it through.
    for (const double aspect : {0.0, -2.0, std::nan("")}) {
        EXPECT_EQ(ImageOverlayBody(ImageRect(), QByteArray("x"), aspect).naturalAspect, 1);
    }
    EXPECT_EQ(ImageOverlayBody(ImageRect(), QByteArray("x"), 0.5).naturalAspect, 0.5);
}

TEST(ImageOverlayBody, AspectLockedCornerDrags) {
    const ImageOverlayBody body(ImageRect(0, 0, 200, 100), QByteArray("png"), 2);
    struct Case {
        const char* name;
        Corner corner;
        ImagePoint location;
        bool constrain;
        ImageRect expected;
    } cases[] = {
        {"the pointer's y plays no part", Corner::bottomRight, {300, 400}, false, ImageRect(0, 0, 300, 150)},
        {"grows up and left from the anchor",
         Corner::topLeft,
         {-100, -80},
         false,
         ImageRect(-100, -50, 300, 150)},
        {"constrained, the aspect is free",
         Corner::topLeft,
         {-100, -80},
         true,
         ImageRect(-100, -80, 300, 180)},
    };
    // The corner opposite the dragged one stays fixed. For topLeft at x = -100 the anchor is (200,
    // 100): the width is 300, the height 300 / 2 = 150 and the top 100 - 150 = -50. Constrain
    // works in reverse here and releases the aspect, so y = -80 gives a height of 180.
    for (const Case& c : cases) {
        const ImageOverlayBody edited =
            body.applying({HandleRole::corner(c.corner), c.location, c.constrain}, style(1));
        EXPECT_EQ(edited.rect, c.expected) << c.name;
        EXPECT_EQ(edited.data, body.data);
        EXPECT_EQ(edited.naturalAspect, 2);
    }
    EXPECT_EQ(body.applying({HandleRole::bend(), {1, 1}, false}, style(1)), body);

    ImageOverlayBody decoded = body;
    decoded.naturalAspect = 0; // what no constructor stores: a height from it would be infinite
    // The bad aspect counts as 1, so a width of 50 gives a height of 50.
    const ImageRect r =
        decoded.applying({HandleRole::corner(Corner::bottomRight), {50, 50}, false}, style(1)).rect;
    EXPECT_EQ(r, ImageRect(0, 0, 50, 50));
}

TEST(ImageOverlayBody, GuideOnlyWhileEditing) {
    const ImageOverlayBody body(ImageRect(5, 5, 30, 20), QByteArray("png"), 1.5);
    EXPECT_NEAR(test::alphaAt(test::render(body, style(4), 40, 30), 5, 5), 115, 40);
    EXPECT_TRUE(test::clearOutside(test::render(body, style(4), 40, 30, true), 0, 0, 0, 0));
    // The margin is 4 on each side even at stroke width 40, as with the conceal body.
    EXPECT_EQ(body.dirtyBounds(style(40)), ImageRect(1, 1, 38, 28));
    EXPECT_EQ(body.hitTest({20, 15}, 0, style(1)), HitResult::body());
}

} // namespace
} // namespace kp
