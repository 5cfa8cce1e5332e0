#include "KPEditorUI/ReducedCopy.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kp {
namespace {

// Flat panels and lines of text, as a screen capture is, with a patch of noise that will not compress;
// its height is no whole number of bands.
QImage capture() {
    QImage image(1000, 333, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 1000, 40), QColor(40, 44, 52));
    painter.setPen(QColor(30, 30, 30));
    for (int y = 60; y < 333; y += 18)
        painter.drawText(120, y, QStringLiteral("Lines of text over a plain page, 0123456789"));
    painter.end();
    std::mt19937 random(7);
    for (int y = 200; y < 260; ++y)
        for (int x = 600; x < 1000; ++x)
            image.setPixel(x, y, 0xff000000u | (random() & 0xffffffu));
    return image;
}

TEST(ReducedCopy, AnyRowsComeBackAsTheyWereWithTheRowsAroundThem) {
    const QImage image = capture();
    const auto copy = ReducedCopy::compress(image);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), image.size());
    struct Rows {
        int top, height;
    };
    // One row, rows across a band's edge, a long run, the short last band, and all of them.
    const std::vector<Rows> asked{{0, 1}, {15, 2}, {100, 50}, {205, 30}, {320, 13}, {0, 333}};
    // Twice over, the second time from the bands decoded the first, by several threads at once.
    std::vector<Rows> all = asked;
    all.insert(all.end(), asked.begin(), asked.end());
    QtConcurrent::blockingMap(all, [&](const Rows& r) {
        int first = -1;
        const QImage rows = copy->rows(r.top, r.height, first);
        ASSERT_FALSE(rows.isNull());
        EXPECT_LE(first, std::max(0, r.top - 2));
        EXPECT_GE(first + rows.height(), std::min(333, r.top + r.height + 2));
        EXPECT_EQ(rows, image.copy(0, first, image.width(), rows.height())) << r.top << " " << r.height;
    });
}

TEST(ReducedCopy, APictureThatHardlyCompressesOrIsSmallIsNotKeptCompressed) {
    QImage noise(500, 200, QImage::Format_RGB32);
    std::mt19937 random(11);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xff000000u | (random() & 0xffffffu));
    EXPECT_EQ(ReducedCopy::compress(noise), nullptr);
    EXPECT_EQ(ReducedCopy::compress(capture().copy(0, 0, 300, 300)), nullptr);
    EXPECT_EQ(ReducedCopy::compress(QImage()), nullptr);
}

} // namespace
} // namespace kp
