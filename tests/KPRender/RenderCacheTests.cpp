#include "RenderFixtures.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

using namespace test;

// The function returned by search() refers to this object, so the object must outlive it. The
// answer is read at each call, so a test can change it between lookups.
struct CountingSearch {
    int calls = 0;
    std::expected<std::vector<ImageRect>, RecognitionError> answer = std::vector<ImageRect>{};
    TextRegionSearch search() {
        return [this](const RasterImage&, const ImageRect&) {
            ++calls;
            return answer;
        };
    }
};

TEST(TextRegionCache, FindsAnEntryByThePixelsUnderTheRectangle) {
    TextRegionCache cache;
    CountingSearch counting;
    counting.answer = std::vector<ImageRect>{ImageRect(12, 12, 20, 10)};
    const QImage pixels = patternImage(100, 80);
    const ImageRect rect(10, 10, 40, 30);

    const RasterImage image(pixels, PixelScale::x1);
    ASSERT_EQ(cache.regions(rect, image, counting.search()), counting.answer);
    EXPECT_EQ(cache.regions(rect, image, counting.search()), counting.answer);
    // Another bitmap with the same pixels: no second search.
    EXPECT_EQ(cache.regions(rect, RasterImage(pixels.copy(), PixelScale::x1), counting.search()),
              counting.answer);
    // Three lookups, one search: the cache goes by pixel content, not by the identity of the
    // bitmap.
    EXPECT_EQ(counting.calls, 1);

    // A pixel changed under the rectangle, or another rectangle: searched again.
    QImage changed = pixels.copy();
    // The rectangle covers x from 10 to 49 and y from 10 to 39, so (30, 30) is inside it and (90,
    // 70), used further down, is outside.
    changed.setPixelColor(30, 30, Qt::white);
    (void)cache.regions(rect, RasterImage(changed, PixelScale::x1), counting.search());
    (void)cache.regions(rect.offsetBy(ImageVector(1, 0)), image, counting.search());
    EXPECT_EQ(counting.calls, 3);
    // A pixel changed outside it is the same search.
    QImage outside = pixels.copy();
    outside.setPixelColor(90, 70, Qt::white);
    (void)cache.regions(rect, RasterImage(outside, PixelScale::x1), counting.search());
    EXPECT_EQ(counting.calls, 3);
}

TEST(TextRegionCache, KeepsNoFailureAndEmptiesItselfPastItsLimit) {
    TextRegionCache cache;
    CountingSearch counting;
    const RasterImage image(patternImage(200, 200), PixelScale::x1);
    counting.answer = std::unexpected(RecognitionError::failed("down"));
    EXPECT_FALSE(cache.regions(ImageRect(0, 0, 10, 10), image, counting.search()).has_value());
    // A failure is passed on but not stored, so a later lookup can try again.
    EXPECT_EQ(cache.count(), 0u);

    counting.answer = std::vector<ImageRect>{};
    for (int i = 0; i < 65; ++i)
        (void)cache.regions(ImageRect(i, 0, 10, 10), image, counting.search());
    EXPECT_EQ(cache.count(), 65u);
    (void)cache.regions(ImageRect(100, 0, 10, 10), image, counting.search());
    // The lookup that finds 65 entries empties the cache first, then adds its own.
    EXPECT_EQ(cache.count(), 1u);
}

TEST(OverlayImageCache, TellsPicturesApartByTheirBytes) {
    OverlayImageCache cache;
    const auto green = cache.picture(solidPng(3, 2, QColor(0, 255, 0)));
    const auto red = cache.picture(solidPng(3, 2, QColor(255, 0, 0)));
    ASSERT_TRUE(green && red);
    EXPECT_EQ(green->qImage().pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(red->qImage().pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(cache.count(), 2);

    // Bytes that cannot be decoded give no picture and take up no entry.
    EXPECT_FALSE(cache.picture(QByteArray("not a picture")).has_value());
    EXPECT_EQ(cache.count(), 2);

    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(cache.picture(solidPng(1, 1, QColor(i, 0, 0))));
    // The 2 pictures from above and 31 new colours make 33; the next new picture clears them and
    // remains alone.
    EXPECT_EQ(cache.count(), 33);
    ASSERT_TRUE(cache.picture(solidPng(1, 1, QColor(0, 0, 200))));
    EXPECT_EQ(cache.count(), 1);
}

} // namespace
} // namespace kp
