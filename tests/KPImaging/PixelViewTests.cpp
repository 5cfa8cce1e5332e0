/*
 * Checks a non-owning view of pixel memory: which dimensions and strides it accepts, how it is
 * cropped, how its rows are read out as RGBA, and which images can provide one. The first three
 * tests share a small buffer with padded rows whose bytes encode their own coordinates, so a wrong
 * offset, stride or channel order shows up as a wrong number. The last test moves on to real
 * images and compares addresses as well as colours, which proves that the view points into the
 * image's own memory.
 */
#include "KPImaging/PixelView.h"
#include "KPImaging/RasterImage.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

namespace kp {
namespace {

// 6 × 4 pixels in rows of 7 pixels (28 bytes); pixel (x, y) holds bytes x, y, 100 + x, 200.
struct PaddedPixels {
    static constexpr int width = 6;
    static constexpr int height = 4;
    // Four bytes more than the 24 that six pixels need, so code that steps by width × 4 instead of
    // the stride lands on the wrong pixel from row 1 on.
    static constexpr std::ptrdiff_t bytesPerRow = 28;
    // Zeroed first because the constructor fills six pixels per row; the seventh stays 0, a value
    // no real pixel has in its fourth byte.
    std::array<std::uint8_t, bytesPerRow * height> bytes{};

    PaddedPixels() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Pixel (2, 1), for example, starts at byte 1 × 28 + 4 × 2 = 36 and holds 2, 1,
                // 102, 200. The first and third bytes differ by 100, which makes a red and blue
                // swap visible.
                std::uint8_t* p = bytes.data() + y * bytesPerRow + 4 * x;
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(100 + x);
                p[3] = 200;
            }
    }
};

TEST(PixelView, IsCheckedWhenMade) {
    const PaddedPixels pixels;
    const std::uint8_t* data = pixels.bytes.data();
    constexpr auto largest = std::numeric_limits<std::ptrdiff_t>::max();
    struct Case {
        std::string name;
        const std::uint8_t* data;
        int width;
        int height;
        std::ptrdiff_t bytesPerRow;
        bool valid;
    };
    // A row must hold at least width × 4 bytes: 28 is just enough for seven pixels, and 23 is one
    // short of the 24 that six need. In the last case four rows of half the largest offset come to
    // about twice what ptrdiff_t can hold, so the total size must be refused even though the
    // stride alone is representable.
    const Case cases[] = {
        {"padded rows", data, 6, 4, 28, true},
        {"rows exactly as long as the width", data, 7, 4, 28, true},
        {"one pixel", data, 1, 1, 4, true},
        {"null data", nullptr, 6, 4, 28, false},
        {"no width", data, 0, 4, 28, false},
        {"negative height", data, 6, -1, 28, false},
        {"rows one byte short", data, 6, 4, 23, false},
        {"bottom-up rows", data, 6, 4, -28, false},
        {"rows past the address space", data, 6, 4, largest / 2, false},
    };
    for (const Case& c : cases) {
        const auto view = PixelView::make(c.data, c.width, c.height, c.bytesPerRow, PixelLayout::bgra);
        ASSERT_EQ(view.has_value(), c.valid) << c.name;
        if (!view) continue;
        EXPECT_EQ(view->data(), c.data) << c.name;
        EXPECT_EQ(view->width(), c.width) << c.name;
        EXPECT_EQ(view->height(), c.height) << c.name;
        EXPECT_EQ(view->bytesPerRow(), c.bytesPerRow) << c.name;
        EXPECT_EQ(view->layout(), PixelLayout::bgra) << c.name;
    }
}

TEST(PixelView, CropsAreStrideArithmeticAndNeverClipped) {
    const PaddedPixels pixels;
    for (const PixelLayout layout : {PixelLayout::rgba, PixelLayout::bgra}) {
        const auto view = PixelView::make(pixels.bytes.data(), 6, 4, 28, layout);
        ASSERT_TRUE(view);
        struct Case {
            PixelRect rect;
            bool inside;
        };
        // Rectangles are left, top, width, height. {5, 3, 1, 1} is the last pixel and fits because
        // 5 + 1 = 6 and 3 + 1 = 4, while {5, 0, 2, 1} would end at 7 and is refused rather than
        // narrowed. Empty and negative sizes are refused even when their corner lies inside.
        const Case cases[] = {
            {{0, 0, 6, 4}, true},   {{2, 1, 3, 2}, true},   {{5, 3, 1, 1}, true},   {{0, 3, 6, 1}, true},
            {{-1, 0, 2, 2}, false}, {{0, -1, 2, 2}, false}, {{5, 0, 2, 1}, false},  {{0, 3, 1, 2}, false},
            {{6, 0, 1, 1}, false},  {{2, 1, 0, 2}, false},  {{2, 1, 3, -1}, false}, {{0, 0, 7, 5}, false},
        };
        for (const Case& c : cases) {
            const auto crop = view->cropped(c.rect);
            ASSERT_EQ(crop.has_value(), c.inside)
                << c.rect.left << "," << c.rect.top << " " << c.rect.width << "×" << c.rect.height;
            if (!crop) continue;
            // A crop moves the start address and keeps the stride: {2, 1, 3, 2} begins at 28 + 8 =
            // 36 bytes into the buffer.
            EXPECT_EQ(crop->data(), pixels.bytes.data() + c.rect.top * 28 + c.rect.left * 4);
            EXPECT_EQ(crop->width(), c.rect.width);
            EXPECT_EQ(crop->height(), c.rect.height);
            EXPECT_EQ(crop->bytesPerRow(), 28);
            EXPECT_EQ(crop->layout(), layout);
        }
        // A crop of a crop is the crop of the sum.
        EXPECT_EQ(view->cropped({1, 1, 4, 3})->cropped({2, 1, 2, 2}), view->cropped({3, 2, 2, 2}));
    }
}

TEST(PixelView, RowsCopyAsRGBAWhateverTheLayout) {
    const PaddedPixels pixels;
    const auto bgra =
        PixelView::make(pixels.bytes.data(), 6, 4, 28, PixelLayout::bgra)->cropped({4, 2, 2, 2});
    const auto rgba =
        PixelView::make(pixels.bytes.data(), 6, 4, 28, PixelLayout::rgba)->cropped({4, 2, 2, 2});
    // Opaque: the fourth byte (200 here, as an X server may leave it) is not alpha.
    const auto bgrx =
        PixelView::make(pixels.bytes.data(), 6, 4, 28, PixelLayout::bgrx)->cropped({4, 2, 2, 2});
    ASSERT_TRUE(bgra && rgba && bgrx);
    // Two pixels of four bytes. The copy receives a bare pointer, so the caller must provide room
    // for the whole cropped row.
    std::array<std::uint8_t, 8> row{};
    // Row 1 counts from the crop's top, so it is row 3 of the buffer, with x = 4 and 5. Its first
    // pixel is stored as 4, 3, 104, 200; read as BGRA it comes out as 104, 3, 4, 200.
    bgra->copyRowAsRGBA(1, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 8>{104, 3, 4, 200, 105, 3, 5, 200}));
    rgba->copyRowAsRGBA(1, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 8>{4, 3, 104, 200, 5, 3, 105, 200}));
    bgrx->copyRowAsRGBA(1, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 8>{104, 3, 4, 255, 105, 3, 5, 255}));
}

TEST(PixelView, ImagesHandOutTheirOwnPixels) {
    struct Case {
        QImage::Format format;
        std::optional<PixelLayout> layout;
    };
    // Formats with straight alpha give no view although they also use four bytes per pixel,
    // because a view's layout has no way to say that colours are not premultiplied. RGB888 has
    // three bytes per pixel and fits no layout.
    const Case cases[] = {
        {QImage::Format_RGBA8888_Premultiplied, PixelLayout::rgba},
        {QImage::Format_RGBX8888, PixelLayout::rgba},
        {QImage::Format_ARGB32_Premultiplied, PixelLayout::bgra},
        {QImage::Format_RGB32, PixelLayout::bgrx},
        {QImage::Format_ARGB32, std::nullopt},
        {QImage::Format_RGBA8888, std::nullopt},
        {QImage::Format_RGB888, std::nullopt},
    };
    for (const Case& c : cases) {
        QImage image(5, 3, c.format);
        image.fill(Qt::red);
        const QImage shared = image; // a view must not detach a shared image
        const auto view = pixelView(image);
        ASSERT_EQ(view.has_value(), c.layout.has_value()) << c.format;
        if (!view) continue;
        EXPECT_EQ(view->layout(), *c.layout) << c.format;
        // Had the image detached, its pixels would have moved to a new buffer while the shared
        // copy kept the old address.
        EXPECT_EQ(view->data(), shared.constBits()) << c.format;
        EXPECT_EQ(view->bytesPerRow(), image.bytesPerLine()) << c.format;
        std::array<std::uint8_t, 20> row{};
        view->copyRowAsRGBA(2, row.data());
        // Bytes 16 to 19 are the fifth and last pixel of the bottom row. Opaque red must read the
        // same from each layout, whatever its byte order in memory.
        EXPECT_EQ((std::array<std::uint8_t, 4>{row[16], row[17], row[18], row[19]}),
                  (std::array<std::uint8_t, 4>{255, 0, 0, 255}))
            << c.format;
    }
    EXPECT_FALSE(pixelView(QImage()));

    // A raster image's crop shares its pixels, so its view keeps the whole image's stride.
    QImage bitmap(8, 6, QImage::Format_RGBA8888_Premultiplied);
    bitmap.fill(Qt::blue);
    const RasterImage raster(bitmap, PixelScale::x2);
    // The rectangle is in image pixels, not logical units: at a scale of 2 it still matches the
    // view crop {2, 1, 3, 4} below.
    const auto crop = raster.cropped(ImageRect(2.0, 1.0, 3.0, 4.0));
    ASSERT_TRUE(crop);
    const auto whole = raster.pixelView();
    const auto part = crop->pixelView();
    ASSERT_TRUE(whole && part);
    // The bitmap already has the format that raster images hold, so wrapping it needs no
    // conversion and the address stays the same.
    EXPECT_EQ(whole->data(), bitmap.constBits());
    EXPECT_EQ(part, whole->cropped({2, 1, 3, 4}));
    EXPECT_FALSE(RasterImage(QImage(), PixelScale::x1).pixelView());
}

} // namespace
} // namespace kp
