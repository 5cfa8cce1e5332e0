#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace kp {
namespace {

using namespace test;

// A picture of many colours, so that any difference in its scaling shows.
QByteArray picture(int width, int height) {
    return *ImageOverlayCodec::encode(RasterImage(patternImage(width, height), PixelScale::x1), 2048);
}

// A busy export at the size of a HiDPI laptop's screen, large enough to be drawn in bands: shapes of
// every stroking kind (dashed, filled, translucent, text), pixelated and blurred concealments,
// magnifiers over some of them, placed pictures and a spotlight, scattered so that many cross the
// boundaries between bands and tiles.
ShotDocument busyDocument(double strokeWidth) {
    constexpr int width = 2880, height = 1800;
    ShotDocument doc = document(patternImage(width, height), {}, PixelScale::x2);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> x(-100, width - 200), y(-100, height - 200), unit(0, 1);
    const auto style = [&](int i) {
        return AnnotationStyle{RGBAColor::palette[static_cast<std::size_t>(i) % 7],
                               strokeWidth,
                               i % 4 == 1   ? StrokeDash::dashed
                               : i % 4 == 3 ? StrokeDash::dotted
                                            : StrokeDash::solid,
                               i % 3 ? FillMode::none : FillMode::translucent,
                               28,
                               i % 5 ? 1.0 : 0.6};
    };
    for (int i = 0; i < 24; ++i) {
        const ImagePoint a(x(random), y(random));
        const ImagePoint b = a + ImageVector(500 * unit(random) + 40, 400 * unit(random) + 40);
        const ImageRect box(a, b);
        AnyAnnotationBody body = [&]() -> AnyAnnotationBody {
            switch (i % 8) {
            case 0:
                return ArrowBody(a, b, 0.2, i % 3 == 0);
            case 1:
                return RectangleBody(box, 8);
            case 2:
                return OvalBody(box);
            case 3:
                return TextBody(QStringLiteral("Note %1 across bands").arg(i), a, b, true);
            case 4:
                return CounterBody(a, i);
            case 5:
                return FreehandBody({a, a + ImageVector(90, 300), b, b + ImageVector(-200, 40)});
            case 6:
                return HighlighterBody({a, b});
            default:
                return LineBody(a, b);
            }
        }();
        doc.annotations.append(make(std::move(body), style(i)));
    }
    for (int i = 0; i < 7; ++i) {
        const ImageRect area(x(random), y(random), 320, 180 + 40 * i);
        doc.annotations.append(
            make(ConcealBody(area, i < 5 ? ConcealMode::pixelate : ConcealMode::blur, 14), style(i)));
    }
    for (int i = 0; i < 3; ++i) {
        doc.annotations.append(
            make(MagnifierBody(ImageRect(x(random), y(random), 260, 260), 2, i % 2 == 0), style(i)));
    }
    // Over the first concealment, so that a magnifier enlarges a concealed source.
    const ImageRect concealed = doc.annotations.all()[24].bounds();
    doc.annotations.append(make(MagnifierBody(concealed.outsetBy(ImagePx(-20)), 3, true), style(1)));
    for (int i = 0; i < 2; ++i) {
        doc.annotations.append(make(
            ImageOverlayBody(ImageRect(x(random), y(random), 400, 300), picture(160 + 80 * i, 120), 4.0 / 3),
            style(i)));
    }
    doc.annotations.append(make(RulerBody({200, 880}, {2700, 1210}, RulerBody::Unit::pixels), style(2)));
    doc.annotations.append(
        make(SpotlightBody(ImageRect(900, 500, 700, 500), SpotlightBody::Shape::ellipse, 0.4), style(0)));
    return doc;
}

TEST(ParallelFlatten, GivesThePixelsOfTheSerialFlatten) {
    struct Case {
        const char* name;
        double strokeWidth; // one pixel or less for half of it draws hairlines: bands are left out
        int tileSize;
    };
    const Case cases[] = {
        {"bands", 4, RenderServices::standardTileSize},
        {"bands within tiles", 6, 1000},
        {"hairlines", 2, RenderServices::standardTileSize},
    };
    for (const Case& c : cases) {
        const ShotDocument doc = busyDocument(c.strokeWidth);
        RenderRig serialRig, parallelRig;
        RenderServices serial = serialRig.services(), parallel = parallelRig.services();
        serial.parallel = false;
        serial.tileSize = parallel.tileSize = c.tileSize;
        const auto one = AnnotationRenderer::flatten(doc, serial);
        const auto many = AnnotationRenderer::flatten(doc, parallel);
        ASSERT_TRUE(one.has_value() && many.has_value()) << c.name;
        const QImage& expected = one->image.qImage();
        const QImage& actual = many->image.qImage();
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            const auto* e = reinterpret_cast<const quint32*>(expected.constScanLine(y));
            const auto* a = reinterpret_cast<const quint32*>(actual.constScanLine(y));
            for (int x = 0; x < expected.width(); ++x)
                differing += e[x] != a[x];
        }
        EXPECT_EQ(differing, 0) << c.name;
        // Not a picture of the base alone: the annotations were drawn.
        EXPECT_GT(largestDifference(actual, doc.origin.qImage(), QRect(0, 0, 2880, 1800)), 0) << c.name;
    }
}

} // namespace
} // namespace kp
