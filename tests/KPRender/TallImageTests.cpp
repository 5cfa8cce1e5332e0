#include "KPAnnotations/ConcealRenderer.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kp {
namespace {

using namespace test;

constexpr int width = 2000;
constexpr int height = 65535; // the tallest scrolling capture that opens in the editor
constexpr int sliceHeight = 1200;

// Every row its own colour, with a checkerboard where the lowest concealment lies.
QImage tallCapture() {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const uchar rgba[4] = {uchar(y * 13), uchar(y >> 8), 0x80, 0xff};
        quint32 shade;
        std::memcpy(&shade, rgba, 4);
        std::fill(row, row + width, shade);
    }
    for (int y = height - 700; y < height - 500; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        // Red and blue in memory order R, G, B, A.
        for (int x = 300; x < 700; ++x)
            row[x] = (x + y) % 2 ? 0xff0000ffu : 0xffff0000u;
    }
    return image;
}

std::vector<Annotation> annotationsNear(double bottom) {
    return {
        make(RectangleBody(ImageRect(100, bottom - 1000, 400, 200), 8),
             strokeStyle(6, FillMode::translucent)),
        make(ConcealBody(ImageRect(300, bottom - 700, 400, 200), ConcealMode::pixelate, 12)),
        make(MagnifierBody(ImageRect(1200, bottom - 900, 300, 300), 2, true), strokeStyle(4)),
        make(ImageOverlayBody(ImageRect(800, bottom - 400, 160, 120), solidPng(4, 3, QColor(0, 200, 0)),
                              4.0 / 3)),
        make(ArrowBody({50, bottom - 100}, {1900, bottom - 10}, 0.1, false), strokeStyle(8)),
        make(SpotlightBody(ImageRect(1000, bottom - 300, 500, 200), SpotlightBody::Shape::ellipse, 0.5)),
    };
}

std::vector<Annotation> shifted(std::vector<Annotation> annotations, double dy) {
    for (auto& a : annotations)
        a.body = a.body.translated(ImageVector(0, dy));
    return annotations;
}

TEST(TallImage, TheLowestBandCarriesItsAnnotations) {
    const QImage base = tallCapture();
    std::vector<Annotation> annotations = annotationsNear(height);
    annotations.push_back(make(LineBody({0, 100}, {2000, 100}), strokeStyle(10)));
    // Across the boundary between two bands.
    const int boundary = RenderServices::standardTileSize;
    const ConcealBody acrossBands(ImageRect(100, boundary - 60, 300, 120), ConcealMode::solid, 0);
    annotations.push_back(make(acrossBands));

    RenderRig rig;
    const auto flattened = AnnotationRenderer::flatten(document(base, annotations), rig.services());
    ASSERT_TRUE(flattened.has_value());
    const QImage& out = flattened->image.qImage();
    ASSERT_EQ(out.size(), base.size());

    // The lowest rows drawn as the same annotations on those rows alone, which QPainter draws reliably.
    const int top = height - sliceHeight;
    const QImage slice = base.copy(0, top, width, sliceHeight);
    RenderRig sliceRig;
    const auto expected = AnnotationRenderer::flatten(document(slice, shifted(annotationsNear(height), -top)),
                                                      sliceRig.services());
    ASSERT_TRUE(expected.has_value());
    const QImage lowest = out.copy(0, top, width, sliceHeight);
    EXPECT_GT(largestDifference(lowest, slice), 100);
    EXPECT_LE(largestDifference(lowest, expected->image.qImage()), 2);

    // The top band has its line, and the concealment is whole on both sides of the boundary.
    EXPECT_GT(channelDifference(out.pixel(1000, 100), base.pixel(1000, 100)), 50);
    const auto patch = ConcealRenderer::patch(acrossBands, RasterImage(base, PixelScale::x1));
    ASSERT_TRUE(patch.has_value());
    for (const int y : {boundary - 60, boundary - 1, boundary, boundary + 59}) {
        EXPECT_EQ(out.pixel(250, y), patch->image.qImage().pixel(150, y - (boundary - 60))) << y;
    }
}

} // namespace
} // namespace kp
