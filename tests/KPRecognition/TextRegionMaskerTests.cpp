#include "KPImaging/RasterImage.h"
#include "KPRecognition/TextRegionMasker.h"

#include "RecognitionTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace kp;
using namespace kp::test;

namespace {

ImageRect fromQRect(const QRect& r) {
    return ImageRect(double(r.x()), double(r.y()), double(r.width()), double(r.height()));
}

bool containsRect(const ImageRect& outer, const ImageRect& inner) {
    return outer.minX() <= inner.minX() && outer.minY() <= inner.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

// Text well away from the image's centre and origin, so any mix-up of region and image pixels shows.
QImage offCenterText() {
    QImage image = whiteImage(800, 500);
    drawText(image, "Secret token 4711", 470, 420, 28);
    return image;
}

const ImageRect area(420.0, 360.0, 370.0, 100.0);

} // namespace

TEST(TextRegionMasker, RegionsInsideAnAreaAreInWholeImagePixels) {
    const QImage image = offCenterText();
    const auto regions =
        TextRegionMasker::textRegions(RasterImage(image, PixelScale::x1), area, std::nullopt, 2);
    ASSERT_TRUE(regions.has_value()) << regions.error().message();
    ASSERT_EQ(regions->size(), 1u);
    const ImageRect& region = regions->front();
    const ImageRect ink = fromQRect(inkBox(image));
    EXPECT_TRUE(containsRect(region, ink)) << region.description() << " should cover " << ink.description();
    EXPECT_TRUE(containsRect(area, region)) << region.description();
    // Padded by 2 around the line, not a whole-area answer.
    EXPECT_LT(region.width().value, ink.width().value + 12);
    EXPECT_LT(region.height().value, ink.height().value + 12);
}

TEST(TextRegionMasker, RegionsAreClippedToTheArea) {
    const QImage image = offCenterText();
    const ImageRect leftPart(400.0, 360.0, 200.0, 100.0);
    const auto regions = TextRegionMasker::textRegions(viewOf(image), leftPart, std::nullopt, 2);
    ASSERT_TRUE(regions.has_value()) << regions.error().message();
    ASSERT_FALSE(regions->empty());
    for (const auto& region : *regions) {
        EXPECT_TRUE(containsRect(leftPart, region)) << region.description();
    }
}

TEST(TextRegionMasker, PatternMatchesGetTheirOwnBoxes) {
    const QImage image = offCenterText();
    const auto line = TextRegionMasker::textRegions(viewOf(image), std::nullopt, std::nullopt, 0);
    const auto digits = TextRegionMasker::textRegions(viewOf(image), std::nullopt, std::string("[0-9]+"), 0);
    ASSERT_TRUE(line.has_value() && digits.has_value());
    ASSERT_EQ(line->size(), 1u);
    ASSERT_EQ(digits->size(), 1u);
    // "4711" is the right end of the line.
    EXPECT_GT(digits->front().minX().value, line->front().minX().value + line->front().width().value / 2);
    EXPECT_NEAR(digits->front().maxX().value, line->front().maxX().value, 2);
    EXPECT_FALSE(
        TextRegionMasker::textRegions(viewOf(image), std::nullopt, std::string("[0-"), 0).has_value());
}

TEST(TextRegionMasker, NothingToSearchOrNoTextGivesAnEmptyList) {
    // A zero-wide image has no pixels to hand to the engine.
    const RasterImage zeroWide(QImage(0, 10, QImage::Format_RGBA8888_Premultiplied), PixelScale::x1);
    const auto none = TextRegionMasker::textRegions(zeroWide, std::nullopt, std::nullopt, 2);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    const QImage blank = whiteImage(300, 200);
    const auto concealment =
        TextRegionMasker::concealment(viewOf(blank), ImageRect(10.0, 10.0, 200.0, 100.0), 2);
    EXPECT_TRUE(concealment.regions.empty());
    EXPECT_TRUE(concealment.isCacheable);
}

TEST(TextRegionMasker, AFailedSearchConcealsTheWholeAreaAndIsNotKept) {
    const QImage image = offCenterText();
    const MissingLanguageData missing;
    EXPECT_FALSE(TextRegionMasker::textRegions(viewOf(image), area, std::nullopt, 2).has_value());
    // An area reaching past the image is covered as far as the image goes.
    const auto concealment =
        TextRegionMasker::concealment(viewOf(image), ImageRect(700.0, 400.0, 300.0, 300.0), 2);
    EXPECT_FALSE(concealment.isCacheable);
    ASSERT_EQ(concealment.regions.size(), 1u);
    EXPECT_EQ(concealment.regions.front(), ImageRect(700.0, 400.0, 100.0, 100.0));
}

namespace {

// The pixels of a dark screen's text: those that differ from the ground colour by more than a faint shade,
// or, on a screen of several grounds, those light enough.
std::vector<QPoint> inkOn(const QImage& image, std::optional<QRgb> ground) {
    std::vector<QPoint> ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const bool text =
                ground ? std::max({std::abs(qRed(p) - qRed(*ground)), std::abs(qGreen(p) - qGreen(*ground)),
                                   std::abs(qBlue(p) - qBlue(*ground))}) > 96
                       : qGray(p) > 150;
            if (text) {
                ink.push_back({x, y});
            }
        }
    }
    return ink;
}

} // namespace

// Light, gray and coloured text on dark grounds (a terminal's prompt, coloured file names and a numbered
// listing; a dark-theme window's buttons, sidebar and fields): every pixel of it lies in a region a
// text-only concealment pixelates.
TEST(TextRegionMasker, LightAndColouredTextOnADarkGroundIsFoundEverywhere) {
    const std::vector<std::pair<const char*, std::optional<QRgb>>> cases{
        {"terminal.png", qRgb(0x1e, 0x1e, 0x1e)},  {"terminal@2x.png", qRgb(0x1e, 0x1e, 0x1e)},
        {"dark-window.png", std::nullopt},         {"dark-window@2x.png", std::nullopt},
        {"dark-window-capture.png", std::nullopt},
    };
    for (const auto& [name, ground] : cases) {
        SCOPED_TRACE(name);
        const QImage image = fixture(name);
        const auto regions = TextRegionMasker::textRegions(viewOf(image), std::nullopt, std::nullopt, 2);
        ASSERT_TRUE(regions.has_value()) << regions.error().message();
        std::size_t uncovered = 0;
        QRect missed;
        const auto ink = inkOn(image, ground);
        ASSERT_FALSE(ink.empty());
        for (const QPoint& p : ink) {
            const bool covered = std::any_of(regions->begin(), regions->end(), [&](const ImageRect& r) {
                return r.minX().value <= p.x() && p.x() < r.maxX().value && r.minY().value <= p.y() &&
                       p.y() < r.maxY().value;
            });
            if (!covered) {
                ++uncovered;
                missed |= QRect(p, QSize(1, 1));
            }
        }
        EXPECT_EQ(uncovered, 0u) << "of " << ink.size() << " ink pixels, in " << regions->size()
                                 << " regions; missed within " << missed.x() << ", " << missed.y() << ", "
                                 << missed.width() << " × " << missed.height();
    }
}
