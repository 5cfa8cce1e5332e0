#include "KPStitch/GrayFrame.h"
#include "KPImaging/RasterImage.h"
#include "KPStitch/KPStitch.h"
#include "KPStitch/RowDescriptors.h"

#include <QImage>
#include <gtest/gtest.h>

#include <numeric>

namespace kp {
namespace {

GrayFrame filled(std::int64_t width, std::int64_t height, std::uint8_t value) {
    return GrayFrame(width, height,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), value));
}

GrayFrame withRowChanged(const GrayFrame& frame, std::int64_t row, std::uint8_t value) {
    auto pixels = frame.pixels();
    std::fill_n(pixels.begin() + row * frame.width(), frame.width(), value);
    return GrayFrame(frame.width(), frame.height(), std::move(pixels));
}

TEST(GrayFrame, EmptyImagesGiveNoFrame) {
    EXPECT_EQ(KPStitch::moduleName, "KPStitch");
    EXPECT_FALSE(GrayFrame::from(QImage()));
    EXPECT_FALSE(GrayFrame::from(QImage(0, 10, QImage::Format_RGBA8888_Premultiplied)));
    EXPECT_FALSE(GrayFrame::from(RasterImage(QImage(), PixelScale::x1)));
}

TEST(GrayFrame, LuminanceIsTheSameForEveryPixelLayout) {
    struct Case {
        QRgb colour;
        int gray;
    };
    const Case cases[] = {{qRgb(255, 255, 255), 255}, {qRgb(0, 0, 0), 0},    {qRgb(255, 0, 0), 77},
                          {qRgb(0, 255, 0), 149},     {qRgb(0, 0, 255), 29}, {qRgba(0, 0, 0, 0), 0}};
    for (const Case& c : cases) {
        for (auto format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied,
                            QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888}) {
            if (qAlpha(c.colour) != 255 &&
                (format == QImage::Format_RGB32 || format == QImage::Format_RGB888))
                continue;
            QImage image(3, 2, format);
            image.fill(QColor::fromRgba(c.colour));
            const auto gray = GrayFrame::from(image);
            ASSERT_TRUE(gray);
            EXPECT_EQ(gray->width(), 3);
            EXPECT_EQ(gray->height(), 2);
            EXPECT_EQ(gray->pixels(), std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(c.gray)))
                << "format " << format << " colour " << std::hex << c.colour;
        }
    }
}

// Rows are converted sixteen pixels at a time where the processor allows, the rest one by one: every pixel
// of rows of any width, in both byte orders, gets the weighted sum rounded to the nearest level.
TEST(GrayFrame, EveryPixelOfAnyWidthGetsItsLuminance) {
    for (int width : {1, 15, 16, 17, 31, 32, 33, 100}) {
        for (auto format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
            QImage image(width, 3, format);
            std::vector<std::uint8_t> expected;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto r = static_cast<std::uint8_t>(x * 37 + y * 101 + 5);
                    const auto g = static_cast<std::uint8_t>(x * 59 + y * 17 + 200);
                    const auto b = static_cast<std::uint8_t>(x * 83 + y * 7 + 91);
                    image.setPixel(x, y, qRgb(r, g, b));
                    expected.push_back(static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8));
                }
            }
            const auto gray = GrayFrame::from(image);
            ASSERT_TRUE(gray);
            EXPECT_EQ(gray->pixels(), expected) << "width " << width << " format " << format;
        }
    }
}

// A frame of screen size is converted in pieces on several threads; each row must match the same row
// converted on its own.
TEST(GrayFrame, LargeFramesMatchTheirRowsConvertedAlone) {
    QImage image(2048, 2400, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* p = image.scanLine(y);
        for (int x = 0; x < image.width() * 4; ++x)
            p[x] = (x % 4 == 3) ? 255 : static_cast<std::uint8_t>(x * 7 + y * 13);
    }
    const auto whole = GrayFrame::from(image);
    ASSERT_TRUE(whole);
    for (int y : {0, 599, 600, 1199, 1200, 1799, 2399}) {
        const auto row = GrayFrame::from(image.copy(0, y, image.width(), 1));
        ASSERT_TRUE(row);
        const auto first = whole->pixels().begin() + std::ptrdiff_t(y) * image.width();
        EXPECT_TRUE(std::equal(first, first + image.width(), row->pixels().begin())) << "row " << y;
    }
}

TEST(GrayFrame, MatchesComparesSizesAndSampledRows) {
    const GrayFrame base = filled(10, 100, 100);
    EXPECT_TRUE(base.matches(base, 0.0));
    EXPECT_FALSE(base.matches(filled(10, 99, 100), 1000.0));
    EXPECT_FALSE(base.matches(filled(11, 100, 100), 1000.0));
    EXPECT_FALSE(filled(10, 0, 0).matches(filled(10, 0, 0), 1000.0));

    // 100 rows: step 2, so odd rows are never looked at.
    EXPECT_TRUE(base.matches(withRowChanged(base, 99, 0), 0.0));
    EXPECT_FALSE(base.matches(withRowChanged(base, 98, 0), 0.0));
    // 47 and 48 rows: every row counts; one row off by 100 over 47 rows is a mean of 2.13.
    const GrayFrame rows47 = filled(10, 47, 100);
    EXPECT_FALSE(rows47.matches(withRowChanged(rows47, 46, 0), 2.0));
    EXPECT_TRUE(rows47.matches(withRowChanged(rows47, 46, 0), 2.2));
    const GrayFrame rows48 = filled(10, 48, 100);
    EXPECT_FALSE(rows48.matches(withRowChanged(rows48, 47, 0), 0.0));
    // The comparison is symmetric.
    const GrayFrame other = withRowChanged(base, 50, 180);
    EXPECT_EQ(base.matches(other, 1.5), other.matches(base, 1.5));
}

TEST(RowDescriptors, BucketCountsAndBoundaries) {
    EXPECT_EQ(RowDescriptors(filled(20, 3, 0), 32).bucketCount(), 20);
    EXPECT_EQ(RowDescriptors(filled(1, 3, 0), 32).bucketCount(), 1);
    EXPECT_EQ(RowDescriptors(filled(0, 3, 0), 32).bucketCount(), 1);
    EXPECT_EQ(RowDescriptors(filled(0, 3, 0), 32).values(), std::vector<float>(3, 0.0f));

    // Pixel x holds x, so each bucket's mean is the middle of its column range: 0 3 6 9 12 15 18 21 25 …
    std::vector<std::uint8_t> pixels(200);
    for (int y = 0; y < 2; ++y)
        std::iota(pixels.begin() + 100 * y, pixels.begin() + 100 * (y + 1), 0);
    const RowDescriptors descriptors(GrayFrame(100, 2, pixels), RowDescriptors::defaultBucketCount);
    ASSERT_EQ(descriptors.bucketCount(), 32);
    EXPECT_EQ(descriptors.rowCount(), 2);
    const float expected[] = {1.0f, 4.0f, 7.0f, 10.0f, 13.0f, 16.0f, 19.0f, 22.5f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(descriptors.row(0)[k], expected[k]) << "bucket " << k;
        EXPECT_FLOAT_EQ(descriptors.row(1)[k], expected[k]);
    }
    EXPECT_FLOAT_EQ(descriptors.row(0)[31], 97.5f); // columns 96 … 99
}

// The one-pass conversion splits a screen-sized frame over threads and into bands of rows: wherever the
// pieces end (the height here is no multiple of either), it gives what the two separate steps give.
TEST(RowDescriptors, DescribingInOnePassGivesTheSameFrameAndDescriptors) {
    QImage image(2050, 1103, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width() * 4; ++x)
            row[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 31) & 0xFF);
    }
    std::vector<std::uint8_t> spare(100, 9); // a retired frame's buffer of another size
    for (auto format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
        const QImage frame = image.convertToFormat(format);
        const PixelView view = pixelView(frame).value();
        const GrayFrame gray = GrayFrame::from(view);
        const DescribedFrame described = RowDescriptors::describe(view, 32, spare);
        EXPECT_EQ(described.gray, gray) << format;
        EXPECT_EQ(described.descriptors.values(), RowDescriptors(gray, 32).values()) << format;
    }
}

} // namespace
} // namespace kp
