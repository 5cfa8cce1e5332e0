/*
 * Checks the colour value type and the raster image built on it: conversion to one pixel format,
 * cropping, resizing, reduction to 1x and colour lookup. Most image tests start from a generated
 * bitmap whose red and green bytes are the pixel's own column and row, so a single colour read
 * tells where a result came from. Operations that can fail return an empty optional, and the tests
 * check that before using the result. Pointer comparisons show where pixels are shared rather than
 * copied.
 */
#include "KPImaging/RasterImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace kp {
namespace {

// Every pixel distinct enough to tell where a crop came from: r = x, g = y.
QImage coordinateImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The cast wraps at 256, so column 256 has red 0 again. Tests that read colours back
            // must stay below that column; the wider bitmaps here are used for their sizes or near
            // their left edge.
            row[4 * x + 0] = static_cast<uchar>(x);
            row[4 * x + 1] = static_cast<uchar>(y);
            row[4 * x + 2] = 7;
            // Full alpha keeps premultiplied and plain colour values equal, so the expected
            // numbers need no conversion.
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

TEST(RGBA8, HexStringShowsColourWithoutAlpha) {
    EXPECT_EQ((RGBA8{255, 0, 128, 7}.hexString()), "#FF0080");
    // Single-digit values are padded to two places (1 gives 01), and 171 is AB in upper case.
    EXPECT_EQ((RGBA8{1, 2, 171, 255}.hexString()), "#0102AB");
}

TEST(RGBA8, RelativeLuminance) {
    EXPECT_DOUBLE_EQ((RGBA8{255, 255, 255, 255}.relativeLuminance()), 1.0);
    EXPECT_DOUBLE_EQ((RGBA8{0, 0, 0, 0}.relativeLuminance()), 0.0);
    // Full red alone yields its weight, 0.2126, and does so with alpha 0, which shows that alpha
    // plays no part.
    EXPECT_DOUBLE_EQ((RGBA8{255, 0, 0, 0}.relativeLuminance()), 0.2126);
    // 10/255 is below the linear threshold: 10 / 255 / 12.92.
    EXPECT_DOUBLE_EQ((RGBA8{0, 10, 0, 0}.relativeLuminance()), 0.7152 * (10 / 255.0 / 12.92));
}

TEST(RGBA8, EqualityAndHashUseAllFourFields) {
    const RGBA8 a{1, 2, 3, 4};
    EXPECT_EQ(a, (RGBA8{1, 2, 3, 4}));
    EXPECT_NE(a, (RGBA8{1, 2, 3, 5}));
    // The third element equals the first, so the set keeps two. This needs equal colours to have
    // equal hashes as well as to compare equal.
    std::unordered_set<RGBA8> set{a, RGBA8{4, 3, 2, 1}, RGBA8{1, 2, 3, 4}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(RasterImage, SizesAndConversion) {
    QImage argb(30, 20, QImage::Format_ARGB32);
    argb.fill(QColor(10, 20, 30));
    const RasterImage image(argb, PixelScale(1.5));
    EXPECT_EQ(image.qImage().format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.size(), ImageSize::fromPixels(30, 20));
    EXPECT_EQ(image.bounds(), ImageRect(0, 0, 30, 20));
    // The logical size is the pixel size divided by the scale and is not rounded: 30 / 1.5 = 20,
    // but 20 / 1.5 stays at 13.33.
    EXPECT_EQ(image.logicalSize(), ScreenSize(20, 20 / 1.5));
    EXPECT_EQ(image.pixelColor({0, 0}), (RGBA8{10, 20, 30, 255}));
    EXPECT_FALSE(image.colorSpace().has_value());

    // The bitmap above had no colour space and reports none; this one carries a tag, which must
    // survive into the raster image.
    QImage tagged = coordinateImage(2, 2);
    tagged.setColorSpace(QColorSpace::SRgb);
    EXPECT_EQ(RasterImage(tagged, PixelScale::x1).colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST(RasterImage, CropWidensToWholePixelsInsideTheImage) {
    const RasterImage image(coordinateImage(100, 100), PixelScale::x2);
    struct Case {
        ImageRect rect;
        std::optional<ImageRect> expected; // in the source's pixels
    };
    // Edges are widened outwards and then limited to the image. In the first case the right edge
    // is -10 + 30.2 = 20.2, widened to 21, and the left edge is cut to 0. In the third, 10.2 to
    // 15.2 becomes 10 to 16, six pixels wide. A rectangle that only touches an edge, such as {100,
    // 0, 10, 10} or {-5, -5, 5, 5}, has no area inside and gives nothing.
    const Case cases[] = {
        {{-10, -10, 30.2, 20.5}, ImageRect(0, 0, 21, 11)},
        {{99.5, 99.5, 10, 10}, ImageRect(99, 99, 1, 1)},
        {{10.2, 30.7, 5, 5}, ImageRect(10, 30, 6, 6)},
        {{100, 0, 10, 10}, std::nullopt},
        {{20, 20, 0, 10}, std::nullopt},
        {{-5, -5, 5, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.description());
        const auto crop = image.cropped(c.rect);
        ASSERT_EQ(crop.has_value(), c.expected.has_value());
        if (!crop) continue;
        EXPECT_EQ(crop->size(), c.expected->size);
        EXPECT_EQ(crop->pixelScale(), PixelScale::x2);
        const auto x = static_cast<uchar>(c.expected->minX().value);
        const auto y = static_cast<uchar>(c.expected->minY().value);
        // The crop's first pixel holds its column and row in the source, so this checks the
        // position, which the size alone would not.
        EXPECT_EQ(crop->pixelColor({0, 0}), (RGBA8{x, y, 7, 255}));
    }
}

TEST(RasterImage, CropSharesThePixelsAndOutlivesTheSource) {
    std::optional<RasterImage> crop;
    std::optional<RasterImage> cropOfCrop;
    const uchar* expected = nullptr;
    {
        // The source lives only inside this block, so the reads after it show that the crops keep
        // the pixel memory alive by themselves.
        const RasterImage image(coordinateImage(50, 40), PixelScale::x1);
        crop = image.cropped({10, 5, 20, 20});
        ASSERT_TRUE(crop);
        // The address of source pixel (10, 5): five whole rows down and ten four-byte pixels
        // across.
        expected = image.qImage().constBits() + 5 * image.qImage().bytesPerLine() + 10 * 4;
        EXPECT_EQ(crop->qImage().constBits(), expected);
        cropOfCrop = crop->cropped({1, 1, 2, 2});
    }
    ASSERT_TRUE(cropOfCrop);
    // Offsets add up: (19, 19) in the crop is (10 + 19, 5 + 19) = (29, 24) in the source, and the
    // nested crop starts at (10 + 1, 5 + 1) = (11, 6).
    EXPECT_EQ(crop->pixelColor({19, 19}), (RGBA8{29, 24, 7, 255}));
    EXPECT_EQ(cropOfCrop->pixelColor({0, 0}), (RGBA8{11, 6, 7, 255}));

    // Writing to a copy of the bitmap detaches; the shared pixels stay as they were.
    QImage copy = crop->qImage();
    copy.setPixelColor(0, 0, Qt::white);
    EXPECT_EQ(crop->pixelColor({0, 0}), (RGBA8{10, 5, 7, 255}));
    EXPECT_EQ(crop->qImage().constBits(), expected);
}

TEST(RasterImage, ResizeRoundsTheSizeAndKeepsTheScale) {
    const RasterImage image(coordinateImage(20, 20), PixelScale::x2);
    // A width of 0.4 rounds to 0 pixels, which is refused just like a negative or NaN size.
    EXPECT_FALSE(image.resized({0.4, 10}, Interpolation::high));
    EXPECT_FALSE(image.resized({10, -3}, Interpolation::none));
    EXPECT_FALSE(image.resized({NAN, 10}, Interpolation::none));
    for (const Interpolation q : {Interpolation::none, Interpolation::low, Interpolation::high}) {
        const auto r = image.resized({10.5, 10}, q);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), ImageSize::fromPixels(11, 10));
        EXPECT_EQ(r->pixelScale(), PixelScale::x2);
        EXPECT_EQ(r->qImage().format(), QImage::Format_RGBA8888_Premultiplied);
    }
    // Drawn at its unrounded width, the image half covers the last column.
    const auto r = image.resized({10.5, 10}, Interpolation::none);
    EXPECT_GT(r->pixelColor({10, 5})->a, 0);
    EXPECT_LT(r->pixelColor({10, 5})->a, 255);
}

TEST(RasterImage, DownscaleTo1x) {
    const RasterImage one(coordinateImage(8, 8), PixelScale::x1);
    const auto same = one.downscaledTo1x();
    ASSERT_TRUE(same);
    // At a scale of 1 there is nothing to reduce, so the result shares the source's pixels instead
    // of copying them.
    EXPECT_EQ(same->qImage().constBits(), one.qImage().constBits());

    const auto reduced = RasterImage(coordinateImage(300, 150), PixelScale::x3).downscaledTo1x();
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->size(), ImageSize::fromPixels(100, 50));
    EXPECT_EQ(reduced->pixelScale(), PixelScale::x1);
    // Each 3 × 3 block is averaged: columns 3..5 have red 3, 4, 5, so the mean is 4.
    EXPECT_NEAR(reduced->pixelColor({1, 1})->r, 4, 1);

    const auto odd = RasterImage(coordinateImage(1001, 10), PixelScale(1.5)).downscaledTo1x();
    ASSERT_TRUE(odd);
    // Each side is rounded to the nearest pixel on its own: 1001 / 1.5 = 667.33 gives 667, and 10
    // / 1.5 = 6.67 gives 7.
    EXPECT_EQ(odd->size(), ImageSize::fromPixels(667, 7));
}

TEST(RasterImage, PixelColorTruncatesAndRejectsOutside) {
    const RasterImage image(coordinateImage(10, 6), PixelScale::x1);
    // Truncation goes towards zero, so -0.5 still reads column 0, while -1 below is outside.
    EXPECT_EQ(image.pixelColor({-0.5, 3}), (RGBA8{0, 3, 7, 255}));
    EXPECT_EQ(image.pixelColor({9.99, 5.99}), (RGBA8{9, 5, 7, 255}));
    // The width and height themselves are already outside, as the last column is 9 and the last
    // row 5. NaN, infinity and -1e300 have no int value, and converting them would be undefined in
    // C++, so they need refusing before any conversion.
    for (const ImagePoint p : {ImagePoint(10, 0), ImagePoint(0, 6), ImagePoint(-1, 0), ImagePoint(NAN, 0),
                               ImagePoint(INFINITY, 0), ImagePoint(0, -1e300)}) {
        EXPECT_FALSE(image.pixelColor(p)) << p.description();
    }
}

TEST(RasterImage, NullBitmapGivesNoDerivedImages) {
    // A null bitmap can still be wrapped: it reports a size of 0 × 0, and each operation below
    // returns an empty optional instead of an image or colour.
    const RasterImage empty(QImage(), PixelScale::x2);
    EXPECT_EQ(empty.size(), ImageSize::fromPixels(0, 0));
    EXPECT_FALSE(empty.cropped({0, 0, 10, 10}));
    EXPECT_FALSE(empty.resized({10, 10}, Interpolation::high));
    EXPECT_FALSE(empty.downscaledTo1x());
    EXPECT_FALSE(empty.pixelColor({0, 0}));
}

} // namespace
} // namespace kp
