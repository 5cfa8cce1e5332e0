#include "KPImaging/RasterImage.h"
#include "KPRecognition/BarcodeRecognizer.h"

#include "RecognitionTestImages.h"

#include <gtest/gtest.h>

using namespace kp;
using namespace kp::test;

namespace {

// The fixture pasted at (x, y) on a larger white page, so boxes must come back in the page's pixels.
QImage onPage(const char* name, int x, int y) {
    const QImage code = fixture(name);
    QImage page = whiteImage(900, 600);
    QPainter painter(&page);
    painter.drawImage(x, y, code);
    return page;
}

} // namespace

TEST(BarcodeRecognizer, RoundTrips) {
    struct Case {
        const char* fixture;
        std::string payload;
        std::string symbology;
        bool isBinary;
    };
    const std::vector<Case> cases{
        {"qr-0a-ff.png", "0AFF", "QRCode", true},
        {"qr-text.png", "Kestrapix ✓ ready", "QRCode", false},
        {"ean13.png", "4006381333931", "EAN-13", false},
        {"code128.png", "KP-128/route", "Code128", false},
    };
    for (const auto& c : cases) {
        const QImage page = onPage(c.fixture, 310, 170);
        const auto found = BarcodeRecognizer::recognize(RasterImage(page, PixelScale::x2));
        ASSERT_EQ(found.size(), 1u) << c.fixture;
        EXPECT_EQ(found[0].payload, c.payload) << c.fixture;
        EXPECT_EQ(found[0].symbology, c.symbology) << c.fixture;
        EXPECT_EQ(found[0].isBinary, c.isBinary) << c.fixture;
        // The symbol lies inside the pasted fixture, past its quiet zone.
        const QSize size = fixture(c.fixture).size();
        const ImageRect pasted(310.0, 170.0, double(size.width()), double(size.height()));
        EXPECT_EQ(found[0].rect.intersection(pasted), found[0].rect)
            << c.fixture << " " << found[0].rect.description();
        EXPECT_GT(found[0].rect.minX().value, 320) << c.fixture;
    }
}

TEST(BarcodeRecognizer, NoCodeGivesAnEmptyList) {
    const QImage blank = whiteImage(640, 400);
    EXPECT_TRUE(BarcodeRecognizer::recognize(viewOf(blank)).empty());
    EXPECT_TRUE(BarcodeRecognizer::recognize(RasterImage(QImage(), PixelScale::x1)).empty());
    QImage text = whiteImage(640, 200);
    drawText(text, "No code here, only words", 20, 100);
    EXPECT_TRUE(BarcodeRecognizer::recognize(viewOf(text)).empty());
}

TEST(BarcodeRecognizer, BoxesAreExactAndLinearBoxesCoverTheBars) {
    struct Case {
        const char* fixture;
        int x;
        int y;
    };
    // Both codes' writers leave a quiet zone of white around the symbol; the symbol is the ink.
    const std::vector<Case> cases{
        {"qr-text.png", 310, 170}, {"ean13.png", 120, 330}, {"code128.png", 400, 40}};
    for (const auto& c : cases) {
        const QImage page = onPage(c.fixture, c.x, c.y);
        const auto found = BarcodeRecognizer::recognize(viewOf(page));
        ASSERT_EQ(found.size(), 1u) << c.fixture;
        const QRect ink = inkBox(page);
        EXPECT_EQ(found[0].rect,
                  ImageRect(double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())))
            << c.fixture << " " << found[0].rect.description();
    }
}

TEST(BarcodeRecognizer, SmallCodesAwayFromTheCenterOfALargeScreenshot) {
    // A 2560 × 1600 screenshot: a QR code of 75 pixels at (2200, 200), a Data Matrix of 56 pixels at
    // (1380, 1220), neither on the image's middle row or column.
    const QImage screen = fixture("codes-screen.png");
    const auto found = BarcodeRecognizer::recognize(viewOf(screen));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload, "https://example.org/k/7");
    EXPECT_EQ(found[0].rect, ImageRect(2200.0, 200.0, 75.0, 75.0));

    // Below the QR code the first pass finds nothing, and the tiles find the Data Matrix.
    const PixelView lower = viewOf(screen).cropped({0, 800, 2560, 800}).value();
    const auto matrix = BarcodeRecognizer::recognize(lower);
    ASSERT_EQ(matrix.size(), 1u);
    EXPECT_EQ(matrix[0].payload, "KP-DM-0042");
    EXPECT_EQ(matrix[0].symbology, "DataMatrix");
    EXPECT_EQ(matrix[0].rect, ImageRect(1380.0, 420.0, 56.0, 56.0));
}

namespace {

// Light modules on a dark ground, as dark pages show codes: the fixture's ink turned light and its paper
// dark, pasted at (x, y) on a dark page.
QImage inverted(const QImage& code, QSize pageSize, int x, int y) {
    const QColor ground(31, 31, 35);
    const QColor module(230, 230, 232);
    QImage page(pageSize, QImage::Format_RGBA8888_Premultiplied);
    page.fill(ground);
    for (int cy = 0; cy < code.height(); ++cy) {
        for (int cx = 0; cx < code.width(); ++cx) {
            const double ink = 1.0 - qGray(code.pixel(cx, cy)) / 255.0;
            page.setPixelColor(
                x + cx, y + cy,
                QColor::fromRgbF(float(ground.redF() + ink * (module.redF() - ground.redF())),
                                 float(ground.greenF() + ink * (module.greenF() - ground.greenF())),
                                 float(ground.blueF() + ink * (module.blueF() - ground.blueF()))));
        }
    }
    return page;
}

} // namespace

TEST(BarcodeRecognizer, CodesAreFoundInBothPolaritiesOnLightAndDarkPages) {
    struct Case {
        const char* fixture;
        std::string payload;
    };
    const std::vector<Case> cases{{"qr-text.png", "Kestrapix ✓ ready"},
                                  {"code128.png", "KP-128/route"},
                                  {"ean13.png", "4006381333931"}};
    for (const auto& c : cases) {
        const QImage code = fixture(c.fixture);
        const QImage page = inverted(code, {900, 600}, 310, 170);
        const auto found = BarcodeRecognizer::recognize(viewOf(page));
        ASSERT_EQ(found.size(), 1u) << c.fixture;
        EXPECT_EQ(found[0].payload, c.payload) << c.fixture;
        const ImageRect pasted(310.0, 170.0, double(code.width()), double(code.height()));
        EXPECT_EQ(found[0].rect.intersection(pasted), found[0].rect)
            << c.fixture << " " << found[0].rect.description();
    }
    // On a dark card of a light page, with text around it.
    {
        QImage page = whiteImage(1600, 1000);
        drawText(page, "Scan to pair your phone", 200, 300);
        QPainter painter(&page);
        painter.drawImage(1100, 500, inverted(fixture("qr-text.png"), {400, 400}, 60, 60));
        painter.end();
        const auto found = BarcodeRecognizer::recognize(viewOf(page));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].payload, "Kestrapix ✓ ready");
        const QSize size = fixture("qr-text.png").size();
        const ImageRect pasted(1160.0, 560.0, double(size.width()), double(size.height()));
        EXPECT_EQ(found[0].rect.intersection(pasted), found[0].rect) << found[0].rect.description();
        EXPECT_GT(found[0].rect.minX().value, 1170) << found[0].rect.description();
    }
    // And the other way round: a dark code on a white card of a dark page.
    {
        QImage page(1600, 1000, QImage::Format_RGBA8888_Premultiplied);
        page.fill(QColor(31, 31, 35));
        QPainter painter(&page);
        painter.fillRect(180, 480, 300, 300, Qt::white);
        painter.drawImage(200, 500, fixture("qr-text.png"));
        painter.end();
        const auto found = BarcodeRecognizer::recognize(viewOf(page));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].payload, "Kestrapix ✓ ready");
        const QSize size = fixture("qr-text.png").size();
        const ImageRect pasted(200.0, 500.0, double(size.width()), double(size.height()));
        EXPECT_EQ(found[0].rect.intersection(pasted), found[0].rect) << found[0].rect.description();
        EXPECT_GT(found[0].rect.minX().value, 210) << found[0].rect.description();
    }
    // A small Data Matrix away from the middle of a large dark screenshot, found through its tiles.
    const QImage screen = fixture("codes-screen.png").copy(1300, 1100, 400, 400);
    const QImage dark = inverted(screen, {2000, 1200}, 1500, 700);
    const auto matrix = BarcodeRecognizer::recognize(viewOf(dark));
    ASSERT_EQ(matrix.size(), 1u);
    EXPECT_EQ(matrix[0].payload, "KP-DM-0042");
    EXPECT_EQ(matrix[0].rect, ImageRect(1580.0, 820.0, 56.0, 56.0));
}

// An image no larger than the code with its quiet zone, in either polarity, as a tight selection gives.
TEST(BarcodeRecognizer, ATightSelectionOfACodeIsReadInEitherPolarity) {
    QImage code = fixture("qr-text.png").copy(20, 20, 158, 158);
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "light on dark" : "dark on light");
        QImage image = code;
        if (negative) {
            image.invertPixels();
        }
        const auto found = BarcodeRecognizer::recognize(viewOf(image));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].payload, "Kestrapix ✓ ready");
    }
}
