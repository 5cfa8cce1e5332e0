/*
 * Checks the measuring side of the editor on a striped raster whose colours are known in advance.
 * A hover stores the point and the colour under it; captures and pixel picks then work from that
 * colour, so the tests set a hover before they capture or pick. Text output goes to a recording
 * clipboard, which also shows when nothing was written. Every case starts from a fresh store and
 * controller, because hover, reading and contrast pair are state that stays until it is replaced
 * or cleared.
 */
#include "EditorFixtures.h"

#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/QtTextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

using namespace kp;
using namespace kp::test;

namespace {

// Keeps the written texts in order and reports success, so a test can check both the content of
// the writes and that a failed pick added none.
struct FakeClipboard final : TextClipboard {
    QStringList texts;
    bool setText(const QString& text) override {
        texts << text;
        return true;
    }
};

// Columns 0 to 9 black, 10 to 19 gray 118, the rest white.
RasterImage stripes(int width, int height, double scale) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 10, height, Qt::black);
    painter.fillRect(10, 0, 10, height, QColor(118, 118, 118));
    // The painter has to let go of the image before it is moved into the raster below, as it
    // paints on this very object.
    painter.end();
    return RasterImage(std::move(image), PixelScale(scale));
}

// One point inside each stripe. The white one needs an image more than 25 pixels wide.
constexpr ImagePoint black{5, 5};
constexpr ImagePoint gray{15, 5};
constexpr ImagePoint white{25, 5};

// The controller is built from the store and the clipboard, so it is declared after both: members
// are initialised in declaration order and destroyed in reverse.
struct Measuring {
    explicit Measuring(double scale = 1, int width = 200, int height = 100)
        : store(stripes(width, height, scale), false) {}
    DocumentStore store;
    FakeClipboard clipboard;
    MeasurementController measurement{store, clipboard};
};

} // namespace

TEST(MeasurementController, HoverReadsTheComposedRasterBeneathTheAnnotations) {
    Measuring m;
    // The opaque red box covers the hovered point, so reading gray 118 there shows that
    // annotations are left out of the colour.
    m.store.add(RectangleBody(ImageRect(0, 0, 40, 40), 0),
                {RGBAColor::red, 8, StrokeDash::solid, FillMode::opaque, 14, 1});
    // x = 15.7 falls in pixel column 15, inside the gray stripe, while the point itself is kept
    // unrounded.
    m.measurement.updateHover({15.7, 3.2});
    EXPECT_EQ(m.measurement.hoverPoint(), ImagePoint(15.7, 3.2));
    EXPECT_EQ(m.measurement.hoverColor(), (RGBA8{118, 118, 118, 255}));

    m.measurement.updateHover({-1, 3});
    // A point off the image is still remembered; only its colour is absent.
    EXPECT_EQ(m.measurement.hoverPoint(), ImagePoint(-1, 3));
    EXPECT_FALSE(m.measurement.hoverColor()) << "outside the image";

    m.measurement.updateHover(white);
    m.measurement.clearHover();
    EXPECT_FALSE(m.measurement.hoverPoint());
    EXPECT_FALSE(m.measurement.hoverColor());
}

TEST(MeasurementController, ThePixelsFollowTheRasterAndOnlyTheRaster) {
    Measuring m;
    const auto first = m.measurement.pixels();
    ASSERT_TRUE(first);

    // Selecting and adding annotations leave the composed raster alone: the pixels are reused.
    m.store.add(RectangleBody(ImageRect(0, 0, 40, 40), 0), plainStyle());
    m.store.select(std::nullopt);
    // Compares addresses, not contents: an equal but newly made buffer would fail here.
    EXPECT_EQ(m.measurement.pixels()->bytes().data(), first->bytes().data());

    // A crop changes what lies under the pointer.
    m.store.crop(ImageRect(20, 0, 100, 50));
    // The crop starts at column 20, so the new column 1 is the old column 21, which is white.
    // After the undo, column 1 is black again.
    m.measurement.updateHover({1, 1});
    EXPECT_EQ(m.measurement.hoverColor(), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(m.measurement.pixels()->width(), 100);
    m.store.undo();
    m.measurement.updateHover({1, 1});
    EXPECT_EQ(m.measurement.hoverColor(), (RGBA8{0, 0, 0, 255}));
}

TEST(MeasurementController, StatusTextsInPixelsAndPoints) {
    struct Case {
        const char* what;
        double scale;
        bool points;
        // Puts the fresh controller into the wanted state and returns the text. Pixel lengths are
        // rounded to whole numbers (12.5 gives 13). Points are pixels divided by the scale, with
        // at most one decimal: 12.25 / 2 = 6.125 gives 6.1, and 12 / 2 gives 6 without a trailing
        // zero.
        std::function<std::optional<QString>(MeasurementController&)> text;
        std::optional<QString> expected;
    } cases[] = {
        {"12.5 px", 1, false, [](auto& m) { return m.describe(12.5); }, "13 px"},
        {"120 px", 2, false, [](auto& m) { return m.describe(120); }, "120 px"},
        {"12.25 px at 1x", 1, true, [](auto& m) { return m.describe(12.25); }, "12.3 pt"},
        {"12.25 px at 2x", 2, true, [](auto& m) { return m.describe(12.25); }, "6.1 pt"},
        {"13 px at 2x", 2, true, [](auto& m) { return m.describe(13); }, "6.5 pt"},
        {"12 px at 2x", 2, true, [](auto& m) { return m.describe(12); }, "6 pt"},
        {"no reading", 1, false, [](auto& m) { return m.readingSummary(); }, std::nullopt},
        {"a width", 1, false,
         [](auto& m) {
             m.setReading(RulerReading{Axis::horizontal, 120, {0, 5}, {120, 5}});
             return m.readingSummary();
         },
         "120 px  width"},
        {"a height in points", 2, true,
         [](auto& m) {
             // 121 pixels at scale 2 are 60.5 points; the axis chooses between the words width and
             // height.
             m.setReading(RulerReading{Axis::vertical, 121, {5, 0}, {5, 121}});
             return m.readingSummary();
         },
         "60.5 pt  height"},
        {"no hover", 1, false, [](auto& m) { return m.hoverSummary(); }, std::nullopt},
        {"hover in pixels at 1x", 1, false,
         [](auto& m) {
             // In pixels the position names the pixel that is hit, so 120.9 is cut to 120 and not
             // rounded to 121.
             m.updateHover({120.9, 45.2});
             return m.hoverSummary();
         },
         "#FFFFFF   \u00B7   120, 45"},
        {"hover in pixels at 2x", 2, false,
         [](auto& m) {
             // The scale does not touch pixel positions: 15.9 stays column 15 at 2x, in the gray
             // stripe.
             m.updateHover({15.9, 45.2});
             return m.hoverSummary();
         },
         "#767676   \u00B7   15, 45"},
        {"hover in points at 1x", 1, true,
         [](auto& m) {
             // In points the fraction counts: 120.25 is rounded to 120.3, not cut to a whole pixel
             // first.
             m.updateHover({120.25, 45});
             return m.hoverSummary();
         },
         "#FFFFFF   \u00B7   120.3 pt, 45 pt"},
        {"hover in points at 2x", 2, true,
         [](auto& m) {
             m.updateHover({120, 45});
             return m.hoverSummary();
         },
         "#FFFFFF   \u00B7   60 pt, 22.5 pt"},
        {"hover outside the image", 1, false,
         [](auto& m) {
             // x = 500 is beyond the 200-pixel width, and without a colour there is no summary,
             // even though a point is set.
             m.updateHover({500, 45});
             return m.hoverSummary();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        Measuring m(c.scale);
        m.measurement.setShowLogicalPoints(c.points);
        EXPECT_EQ(c.text(m.measurement), c.expected) << c.what;
    }
}

// A capture moves the second colour to the first place and puts the new one second; the first
// capture fills both. Black, white, gray gives {k, k}, then {k, w}, then {w, g}. The order matters
// for the text: swapping black and white leaves WCAG at 21.00 but turns APCA from 106 into -108.
TEST(MeasurementController, EachCaptureShiftsTheContrastPair) {
    using Comparison = MeasurementController::Comparison;
    const RGBA8 k{0, 0, 0, 255}, g{118, 118, 118, 255}, w{255, 255, 255, 255};
    struct Case {
        std::vector<ImagePoint> captures;
        Comparison pair;
        QString text;
    } cases[] = {
        {{gray}, {g, g}, "WCAG 1.00:1 Fail   \u00B7   APCA Lc 0 \u2014 Invisible"},
        {{gray, white}, {g, w}, "WCAG 4.54:1 AA   \u00B7   APCA Lc 72 \u2014 Large text only"},
        {{black, white}, {k, w}, "WCAG 21.00:1 AAA   \u00B7   APCA Lc 106 \u2014 Any text"},
        {{white, black}, {w, k}, "WCAG 21.00:1 AAA   \u00B7   APCA Lc -108 \u2014 Any text"},
        {{black, white, gray}, {w, g}, "WCAG 4.54:1 AA   \u00B7   APCA Lc -77 \u2014 Body text"},
    };
    for (const Case& c : cases) {
        Measuring m;
        std::optional<QString> last;
        for (ImagePoint p : c.captures) {
            // The capture takes its colour from the hover, so the hover must be set first.
            m.measurement.updateHover(p);
            last = m.measurement.captureForComparison();
        }
        EXPECT_EQ(m.measurement.comparison(), c.pair) << c.text.toStdString();
        EXPECT_EQ(last, c.text);
        EXPECT_EQ(m.measurement.contrastSummary(), c.text);
    }

    // Without a colour under the pointer nothing is captured.
    Measuring m;
    m.measurement.updateHover(black);
    m.measurement.captureForComparison();
    m.measurement.clearHover();
    // A capture that fails returns nothing and leaves the earlier pair {k, k} as it was.
    EXPECT_FALSE(m.measurement.captureForComparison());
    EXPECT_EQ(m.measurement.comparison(), (Comparison{k, k}));
    m.measurement.setComparison(std::nullopt);
    EXPECT_FALSE(m.measurement.contrastSummary());
}

TEST(MeasurementController, PickedColoursGoToTheClipboardAsHex) {
    Measuring m;
    EXPECT_FALSE(m.measurement.pickPixelColor()) << "no colour under the pointer";
    EXPECT_FALSE(m.measurement.pickTextColor());
    m.measurement.updateHover(gray);
    EXPECT_EQ(m.measurement.pickPixelColor(), "#767676");

    // Dark ink near the pointer: the dark tenth of the square around it is black.
    m.measurement.updateHover({12, 50});
    // The pointer itself is on gray column 12, so picking the single pixel would give #767676
    // here.
    EXPECT_EQ(m.measurement.pickTextColor(), "#000000");

    EXPECT_FALSE(m.measurement.pickAverageColor()) << "no selection";
    // The three failed picks so far have left no entry.
    EXPECT_EQ(m.clipboard.texts, (QStringList{"#767676", "#000000"}));

    // The selection covers columns 10 to 19, all gray, so the average is exactly the stripe's
    // colour.
    m.store.setSelection(ImageRect(10, 20, 10, 30));
    EXPECT_EQ(m.measurement.pickAverageColor(), "#767676");
    EXPECT_EQ(m.clipboard.texts.size(), 3);
}

TEST(MeasurementController, AnEqualWriteTellsNobody) {
    Measuring m;
    int hoverPoint = 0, hoverColor = 0, reading = 0, comparison = 0, points = 0;
    QObject::connect(&m.measurement, &MeasurementController::hoverPointChanged, [&] { ++hoverPoint; });
    QObject::connect(&m.measurement, &MeasurementController::hoverColorChanged, [&] { ++hoverColor; });
    QObject::connect(&m.measurement, &MeasurementController::readingChanged, [&] { ++reading; });
    QObject::connect(&m.measurement, &MeasurementController::comparisonChanged, [&] { ++comparison; });
    QObject::connect(&m.measurement, &MeasurementController::showLogicalPointsChanged, [&] { ++points; });

    // A new controller already has these values, so none of the four calls may signal.
    m.measurement.clearHover();
    m.measurement.setShowLogicalPoints(false);
    m.measurement.setReading(std::nullopt);
    m.measurement.setComparison(std::nullopt);
    EXPECT_EQ(hoverPoint + hoverColor + reading + comparison + points, 0);

    m.measurement.updateHover(white);
    m.measurement.updateHover(white);
    // Point and colour signal separately: this move changes the point for the second time but
    // leaves the colour white.
    m.measurement.updateHover({26, 5}); // another point of the same colour
    EXPECT_EQ(hoverPoint, 2);
    EXPECT_EQ(hoverColor, 1);

    const RulerReading r{Axis::horizontal, 10, {0, 0}, {10, 0}};
    m.measurement.setReading(r);
    m.measurement.setReading(r);
    m.measurement.setShowLogicalPoints(true);
    m.measurement.setShowLogicalPoints(true);
    m.measurement.captureForComparison();
    // The first capture made the pair white and white; shifting it and adding white again gives an
    // equal pair.
    m.measurement.captureForComparison(); // white after white: the same pair
    EXPECT_EQ(reading, 1);
    EXPECT_EQ(points, 1);
    EXPECT_EQ(comparison, 1);
}

TEST(QtTextClipboard, ReplacesTheClipboardText) {
    // Known text is put there first, so the check can only pass if it was replaced.
    QGuiApplication::clipboard()->setText("before");
    QtTextClipboard clipboard;
    clipboard.setText("#767676");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "#767676");
}
