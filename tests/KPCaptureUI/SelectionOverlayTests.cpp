// The overlay view from synthetic pointer and key events: drags, squaring, what cancels, where the label and
// the loupe go, and what the picture looks like.
#include "KPCaptureUI/SelectionOverlayLayout.h"
#include "KPCaptureUI/SelectionOverlayWindow.h"

#include "OverlayTesting.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>

namespace kp {
namespace {

using namespace kp::test;

// A view over a 400 × 300-point display at the given scale, recording what it reports.
struct ViewFixture {
    // The picture measures points times scale, so 400 × 300 points at scale 1.5 give 600 × 450
    // pixels. Tests that compare drawing build the same pattern again with seed 3. The callbacks
    // capture this, so the fixture has to stay where it was constructed.
    explicit ViewFixture(double scale = 1, QSize points = {400, 300})
        : view(RasterImage(patternImage(qRound(points.width() * scale), qRound(points.height() * scale), 3),
                           PixelScale(scale)),
               QSizeF(points)) {
        view.onCommit = [this](ImageRect r) { commits.push_back(r.toQRectF()); };
        view.onCancel = [this] { ++cancels; };
        view.onCursorMoved = [this] { ++moves; };
    }
    SelectionOverlayView view;
    std::vector<QRectF> commits;
    int cancels = 0;
    int moves = 0;
};

TEST(SelectionOverlayView, ShiftSquaresTheDragAwayFromTheAnchor) {
    struct Case {
        QPointF to;
        bool shift;
        QPointF current;
        QRectF committed;
    };
    // The side of the square is the longer of the two distances from the anchor (100, 100): a drag
    // to (130, 110) covers 30 by 10 and becomes 30 by 30, growing in the direction of the drag. At
    // an edge the room left limits it: towards (60, 330) there are 100 points to the left and 200
    // below, so the side is 100 and the corner (0, 200).
    const Case cases[] = {
        {{130, 110}, true, {130, 130}, {100, 100, 30, 30}},
        {{70, 110}, true, {70, 130}, {70, 100, 30, 30}},
        {{90, 60}, true, {60, 60}, {60, 60, 40, 40}},
        {{130, 110}, false, {130, 110}, {100, 100, 30, 10}},
        // Near an edge the square stops where the display does, rather than being clipped to a rectangle.
        {{420, 240}, true, {300, 300}, {100, 100, 200, 200}},
        {{60, 330}, true, {0, 200}, {0, 100, 100, 100}},
        {{130, -40}, true, {200, 0}, {100, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        press(&f.view, {100, 100});
        dragTo(&f.view, c.to, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(f.view.current(), c.current);
        // The cursor is expected at the squared corner, not at the raw pointer position.
        EXPECT_EQ(f.view.cursorPoint(), c.current);
        // The release carries no Shift, yet the square is still expected, so the committed
        // rectangle has to be the one set by the last move.
        release(&f.view, c.to);
        ASSERT_EQ(f.commits.size(), 1u);
        EXPECT_EQ(f.commits[0], c.committed);
        EXPECT_EQ(f.cancels, 0);
        EXPECT_FALSE(f.view.isDragging());
    }
}

TEST(SelectionOverlayView, FractionalPointsAreCommittedUnrounded) {
    ViewFixture f;
    // The coordinates are multiples of a quarter, which a double holds exactly: 41.75 - 10.25 is
    // 31.5 and 22 - 20.5 is 1.5, with no rounding to pixels on the way.
    press(&f.view, {10.25, 20.5});
    dragTo(&f.view, {41.75, 22});
    release(&f.view, {41.75, 22});
    ASSERT_EQ(f.commits.size(), 1u);
    EXPECT_EQ(f.commits[0], QRectF(10.25, 20.5, 31.5, 1.5));
}

TEST(SelectionOverlayView, ClicksRightButtonAndEscapeCancel) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
    };
    // A selection has to be large enough in both directions: half a point in either one cancels,
    // however long the other side is. The right button cancels on the press alone, with no release
    // needed, and a release that had no press before it counts as a cancel too.
    const Case cases[] = {
        {"plain click",
         [](QWidget* v) {
             press(v, {50, 50});
             release(v, {50, 50});
         }},
        {"half a point wide",
         [](QWidget* v) {
             drag(v, {50, 50}, {50.5, 150});
         }},
        {"a hundred points wide, half high",
         [](QWidget* v) {
             drag(v, {50, 50}, {150, 50.5});
         }},
        {"right click",
         [](QWidget* v) {
             press(v, {50, 50}, Qt::RightButton);
         }},
        {"right click while dragging",
         [](QWidget* v) {
             press(v, {50, 50});
             dragTo(v, {90, 90});
             press(v, {90, 90}, Qt::RightButton);
         }},
        {"escape", [](QWidget* v) { key(v, Qt::Key_Escape); }},
        {"release without a press",
         [](QWidget* v) {
             release(v, {50, 50});
         }},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        c.act(&f.view);
        // Exactly one cancel is expected, so the right click in the middle of a drag must not
        // report both the click and the abandoned drag.
        EXPECT_EQ(f.cancels, 1) << c.name;
        EXPECT_TRUE(f.commits.empty()) << c.name;
    }
}

TEST(SelectionOverlayView, OtherKeysAndButtonsLeaveTheSelectionAlone) {
    ViewFixture f;
    press(&f.view, {10, 10});
    dragTo(&f.view, {60, 50});
    for (int k : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_Shift})
        key(&f.view, k);
    // The middle button goes down and up inside the left drag. Its release must not be taken for
    // the end of the drag, which would commit the rectangle.
    press(&f.view, {60, 50}, Qt::MiddleButton);
    release(&f.view, {60, 50}, Qt::MiddleButton);
    EXPECT_EQ(f.view.selectionRect(), QRectF(10, 10, 50, 40));
    EXPECT_TRUE(f.view.isDragging());
    EXPECT_EQ(f.cancels, 0);
    EXPECT_TRUE(f.commits.empty());
}

TEST(SelectionOverlayView, HoverMovesTheCursorAndReportsEachMove) {
    ViewFixture f;
    // Before any event the cursor is at the origin; the loupe test relies on this for its first
    // case.
    EXPECT_EQ(f.view.cursorPoint(), QPointF(0, 0));
    hover(&f.view, {30, 40});
    hover(&f.view, {31, 41});
    EXPECT_EQ(f.view.cursorPoint(), QPointF(31, 41));
    EXPECT_EQ(f.moves, 2);
    // A drag is not a hover: the other overlays are told nothing.
    drag(&f.view, {30, 40}, {80, 90});
    EXPECT_EQ(f.moves, 2);
}

TEST(SelectionOverlayView, ForgettingClearsTheSelection) {
    ViewFixture f;
    press(&f.view, {10, 10});
    dragTo(&f.view, {60, 50});
    f.view.forgetSelection();
    EXPECT_FALSE(f.view.anchor());
    EXPECT_FALSE(f.view.current());
    EXPECT_FALSE(f.view.isDragging());
    // With the anchor gone, this release has no press to belong to, so it cancels instead of
    // committing the old rectangle.
    release(&f.view, {60, 50});
    EXPECT_EQ(f.cancels, 1);
}

TEST(SelectionOverlayView, LabelTextCountsPixelsAndAboveScaleOnePointsToo) {
    struct Case {
        double scale;
        QPointF to;
        const char* text;
    };
    // Points and pixels are each rounded to whole numbers, halves upwards. At scale 1 a selection
    // of 30.5 by 2.49 reads 31 × 2. At scale 1.5 a selection of 1 by 3 points is 1.5 by 4.5 pixels
    // and reads 2 × 5, so the pixel figures come from the unrounded product.
    const Case cases[] = {
        {2, {130, 140}, "30 \u00D7 40 pt   60 \u00D7 80 px"},
        {1, {130, 140}, "30 \u00D7 40 px"},
        {1, {130.5, 102.49}, "31 \u00D7 2 px"},
        {1.5, {101, 103}, "1 \u00D7 3 pt   2 \u00D7 5 px"},
    };
    for (const Case& c : cases) {
        ViewFixture f(c.scale);
        press(&f.view, {100, 100});
        // A press alone has no extent yet, so there is no size to show until the first move.
        EXPECT_FALSE(f.view.sizeLabelText());
        dragTo(&f.view, c.to);
        EXPECT_EQ(f.view.sizeLabelText(), QString::fromUtf8(c.text));
    }
}

TEST(SelectionOverlayView, LabelSitsBelowUnlessTheBottomIsNearAndStaysInsideOnTheRight) {
    ViewFixture f;
    // The expected box is measured with the platform's general font at 12 pixels and medium
    // weight, so the numbers below hold whatever font the machine has. The label has to be laid
    // out in the same font for them to match.
    const QFontMetricsF metrics = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        return QFontMetricsF(font);
    }();
    const double th = metrics.height();

    press(&f.view, {50, 60});
    dragTo(&f.view, {150, 100});
    auto below = f.view.sizeLabelBox();
    ASSERT_TRUE(below);
    // The label starts at the selection's left edge and 6 points below its bottom: 100 + 6 = 106.
    EXPECT_EQ(below->topLeft(), QPointF(50, 106));
    EXPECT_DOUBLE_EQ(below->height(), th + 6);
    EXPECT_DOUBLE_EQ(below->width(), metrics.horizontalAdvance(*f.view.sizeLabelText()) + 12);

    dragTo(&f.view, {150, 300}); // touches the bottom
    auto above = f.view.sizeLabelBox();
    ASSERT_TRUE(above);
    // With no room below, the label goes above the selection. Its height is th + 6, so a top at 60
    // - th - 18 puts its bottom at 48, which is 12 points above the selection's top edge.
    EXPECT_DOUBLE_EQ(above->y(), 60 - th - 18);

    // No release came before this press; a second press simply starts a new selection from its own
    // point.
    press(&f.view, {380, 60});
    dragTo(&f.view, {400, 100}); // touches the right edge
    auto right = f.view.sizeLabelBox();
    ASSERT_TRUE(right);
    // Starting at x 380 the text would run off the display, so the box is pushed left until its
    // right side is 4 points from the edge, at 396.
    EXPECT_DOUBLE_EQ(right->right(), 400 - 4);

    press(&f.view, {1, 50});
    dragTo(&f.view, {30, 80}); // near the left edge the label keeps 4 points off it
    EXPECT_DOUBLE_EQ(f.view.sizeLabelBox()->x(), 4);
}

TEST(SelectionOverlayView, LoupeFollowsThePointerAndFlipsNearTheEdges) {
    struct Case {
        QPointF cursor;
        std::optional<QRectF> box;
    };
    // The box is 132 points wide and starts 20 points from the pointer, so it needs 152 points on
    // that side. From x 248 it ends at 400 and just fits; from 249 it would end at 401 and flips
    // to the left, starting at 97. From y 149 the flipped box would start at -3, so it is held at
    // 0. Positions off the display count as its nearest point, with 399 and 299 as the last ones.
    const Case cases[] = {
        {{0, 0}, QRectF(20, 20, 132, 132)},
        {{100, 50}, QRectF(120, 70, 132, 132)},
        {{248, 148}, QRectF(268, 168, 132, 132)}, // exactly fits
        {{249, 50}, QRectF(249 - 152, 70, 132, 132)},
        {{100, 149}, QRectF(120, 0, 132, 132)}, // flipped above, held inside the display
        {{399, 299}, QRectF(399 - 152, 299 - 152, 132, 132)},
        // A drag past the display's edge keeps the loupe on the edge.
        {{-20, -20}, QRectF(20, 20, 132, 132)},
        {{450, 320}, QRectF(399 - 152, 299 - 152, 132, 132)},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        // The first case sends no event, so it checks the loupe of a view that has not been
        // touched.
        if (c.cursor != QPointF(0, 0)) hover(&f.view, c.cursor);
        EXPECT_EQ(f.view.loupeBox(), c.box) << c.cursor.x() << "," << c.cursor.y();
    }
}

TEST(SelectionOverlayView, LoupeKeepsClearOfTheSizeLabel) {
    // Mid-display, the label below the selection's left end where the loupe would go beside the pointer;
    // and small selections dragged into a display's corners, where every side the loupe can flip to comes
    // back to the corner and onto the label above the selection.
    struct Case {
        double scale;
        QPointF from, to;
    };
    // In the first case the label starts at (300, 316), 6 points below the selection, while the
    // loupe's usual place begins at (330, 330). A label more than 30 points wide and 14 high would
    // be covered there, so the loupe has to move elsewhere.
    const Case cases[] = {
        {1, {300, 300}, {310, 310}},     {1, {740, 540}, {799, 599}}, {2, {740, 540}, {799, 599}},
        {1, {760, 580}, {799.5, 599.5}}, {1, {0, 580}, {40, 599}},    {2, {780, 0}, {799, 20}},
    };
    for (const Case& c : cases) {
        ViewFixture f(c.scale, {800, 600});
        press(&f.view, c.from);
        dragTo(&f.view, c.to);
        const auto label = f.view.sizeLabelBox();
        ASSERT_TRUE(label);
        const auto loupe = f.view.loupeBox();
        ASSERT_TRUE(loupe);
        EXPECT_FALSE(loupe->intersects(*label)) << c.to.x() << "," << c.to.y() << " at " << c.scale
                                                << ": loupe " << loupe->x() << "," << loupe->y();
        // Getting out of the label's way must not push the loupe off the display, even in part.
        EXPECT_TRUE(QRectF(0, 0, 800, 600).contains(*loupe));
    }
}

TEST(SelectionOverlayLayout, LoupeMagnifiesEightTimesAndMarksOneSourcePixel) {
    // At eight times magnification the 132-point box shows 16.5 points, which are 33 pixels at
    // scale 2. The pointer at (100, 50) is pixel (200, 100), and half of 33 to each side of it
    // begins at (183.5, 83.5).
    const ImageRect source = SelectionOverlayLayout::loupeSource({100, 50}, PixelScale(2));
    EXPECT_EQ(source, ImageRect(183.5, 83.5, 33, 33));
    // One source pixel is half a point at scale 2 and so 4 points wide in the loupe. The mark is
    // that square around the box's centre (186, 136).
    const QRectF mark = SelectionOverlayLayout::loupePixelMark(QRectF(120, 70, 132, 132), PixelScale(2));
    EXPECT_EQ(mark, QRectF(186 - 2, 136 - 2, 4, 4));
}

// The view drawn into an image of the given device pixel ratio.
QImage rendered(SelectionOverlayView& view, double dpr) {
    QImage image((view.pointSize() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the widget paints in points and the drawing lands on device pixels. It
    // goes back to 1 afterwards, because the callers address the result by device pixel.
    image.setDevicePixelRatio(dpr);
    // A colour far from the dimmed picture makes a spot that the view leaves unpainted show up in
    // the comparisons.
    image.fill(Qt::magenta);
    view.render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

// Black laid over the picture leaves 55 percent of each channel, so 200 becomes 110.
QRgb dimmed(QRgb c) {
    const auto d = [](int v) { return qRound(v * 0.55); };
    return qRgb(d(qRed(c)), d(qGreen(c)), d(qBlue(c)));
}

// Blending may round differently from the function above, so each channel may be off by one. Alpha
// is not compared.
bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
}

TEST(SelectionOverlayView, DrawsTheFrozenPictureAtDevicePixelsDimmedOutsideTheSelection) {
    for (double scale : {1.0, 2.0}) {
        ViewFixture f(scale);
        const QImage frozen = patternImage(qRound(400 * scale), qRound(300 * scale), 3);
        press(&f.view, {200, 20});
        dragTo(&f.view, {300, 120});
        // The loupe for a pointer at (300, 120) would need x up to 452, so it flips to the left
        // and covers 148 to 280 across and 140 to 272 down. The sampled block and the three points
        // below stay clear of it, of the crosshair and of the selection's border.
        const QImage shot = rendered(f.view, scale);
        int exact = 0;
        // Inside the selection the picture comes through untouched, pixel for pixel.
        for (int y = qRound(30 * scale); y < qRound(90 * scale); ++y) {
            for (int x = qRound(210 * scale); x < qRound(290 * scale); ++x)
                exact += (shot.pixel(x, y) | 0xff000000u) == frozen.pixel(x, y);
        }
        // The block is 80 by 60 points, so 4800 pixels have to match at scale 1 and 19200 at scale
        // 2. No tolerance is given here, since undimmed pixels are meant to be copied and not
        // blended.
        EXPECT_EQ(exact, qRound(60 * scale) * qRound(80 * scale)) << "scale " << scale;
        // Outside it, away from the loupe at the pointer, it is dimmed.
        for (QPoint p : {QPoint(10, 250), QPoint(390, 290), QPoint(150, 10)}) {
            const QPoint device = (QPointF(p) * scale).toPoint();
            EXPECT_TRUE(near(shot.pixel(device), dimmed(frozen.pixel(device))))
                << "scale " << scale << " at " << p.x() << "," << p.y();
        }
    }
}

// A whole frame of a display at least a megapixel large: the first is drawn from the captured pixels in bands
// on several threads, the later ones from their converted copy. Both must be, pixel for pixel, the picture
// converted and dimmed by one painter, wherever no decoration is drawn.
TEST(SelectionOverlayView, AWholeFrameIsExactlyThePictureDimmedFirstAndLater) {
    for (double scale : {1.0, 2.0}) {
        // At scale 1 this is 1.1 million pixels, just over the size at which the first frame is
        // drawn in bands.
        const QSize points(1100, 1000);
        ViewFixture f(scale, points);
        f.view.setPointer(QPointF(700, 400));
        QImage expected = patternImage(qRound(points.width() * scale), qRound(points.height() * scale), 3)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillRect(QRectF(expected.rect()),
                             QColor::fromRgbF(0, 0, 0, SelectionOverlayLayout::dimmingAlpha));
        }
        // Decorations are given in points. Each rectangle is scaled to device pixels and widened
        // to whole ones, so a pixel that a decoration touches only in part is left out of the
        // comparison with the plain picture.
        QRegion decorated;
        for (const QRect& r : f.view.decorations())
            decorated += QRectF(QPointF(r.topLeft()) * scale, QSizeF(r.size()) * scale).toAlignedRect();

        // This frame has to be taken before events are processed; after that the view may already
        // draw from the converted copy, and the first way of drawing would go untested.
        const QImage first = rendered(f.view, scale);
        QCoreApplication::processEvents(); // the converted copy is made once the first frame is out
        const QImage later = rendered(f.view, scale);
        int differing = 0, undecorated = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                // The two frames must agree everywhere, decorations included, while the expected
                // picture has none and is compared only outside them. A pixel can count twice,
                // which does no harm because the total must be zero.
                differing += first.pixel(x, y) != later.pixel(x, y);
                if (decorated.contains(QPoint(x, y))) continue;
                ++undecorated;
                differing += first.pixel(x, y) != expected.pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << "scale " << scale;
        // If the decorations claimed most of the display, the comparison above would prove little,
        // so more than half of the pixels must have been checked.
        EXPECT_GT(undecorated, expected.width() * expected.height() / 2) << "scale " << scale;
    }
}

TEST(SelectionOverlayView, DrawsTheLoupeFromTheFrozenPicture) {
    ViewFixture f;
    const QImage frozen = patternImage(400, 300, 3);
    hover(&f.view, {100, 100});
    const QImage shot = rendered(f.view, 1);
    // The square 91.75 … 108.25 taken in whole pixels is 91 … 108, 18 pixels stretched over the 132-point box
    // (120, 120): the pointer's own pixel sits at the centre.
    const auto at = [&](double x, double y) { return shot.pixel(QPoint(int(x), int(y))) | 0xff000000u; };
    // One source pixel takes 132 / 18, about 7.33 points. The point 186 is 66 into the box and so
    // in column 9, which is pixel 91 + 9 = 100; 130 falls in column 1, pixel 92, and 250 in column
    // 17, pixel 108.
    EXPECT_EQ(at(186, 186), frozen.pixel(100, 100));
    EXPECT_EQ(at(130, 186), frozen.pixel(92, 100));
    EXPECT_EQ(at(186, 250), frozen.pixel(100, 108));
}

TEST(SelectionOverlayView, TheLoupeAtAnEdgeKeepsItsPixelsInPlaceAndTheRestBlack) {
    ViewFixture f;
    const QImage frozen = patternImage(400, 300, 3);
    hover(&f.view, {396, 100});
    // At x 396 the loupe flips to the left, so the samples are placed relative to the box it
    // reports.
    const auto box = f.view.loupeBox();
    ASSERT_TRUE(box);
    const QImage shot = rendered(f.view, 1);
    // The square 387 … 405 by 91 … 109 holds 18 pixels of 132 / 18 points each; from 400 on it is off the
    // picture. Row 4 is clear of the centre pixel's mark.
    const double cell = 132.0 / 18;
    const auto at = [&](int column, int row) {
        const QPointF p = box->topLeft() + QPointF((column + 0.5) * cell, (row + 0.5) * cell);
        return shot.pixel(p.toPoint()) | 0xff000000u;
    };
    // Column 0 is pixel 387 and row 4 is pixel row 95. Column 12 is pixel 399, the last one in the
    // picture, and column 15 would be pixel 402, which does not exist and stays black. Stretching
    // the 13 existing columns over the whole box would move column 12 and fail here.
    EXPECT_EQ(at(0, 4), frozen.pixel(387, 95));
    EXPECT_EQ(at(12, 4), frozen.pixel(399, 95));
    EXPECT_EQ(at(15, 4), qRgb(0, 0, 0));
}

TEST(SelectionOverlayView, DrawsNeitherCrosshairNorLoupeWhileThePointerIsElsewhere) {
    ViewFixture f;
    const QImage frozen = patternImage(400, 300, 3);
    f.view.setPointer(std::nullopt);
    EXPECT_FALSE(f.view.loupeBox());
    QImage shot = rendered(f.view, 1);
    // Without a selection or a pointer the frame is the dimmed picture alone, so even one pixel of
    // a crosshair or loupe would be counted.
    int marked = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x)
            marked += !near(shot.pixel(x, y), dimmed(frozen.pixel(x, y)));
    }
    EXPECT_EQ(marked, 0);

    // Placed, both are drawn there at once; leaving the window takes them away again.
    f.view.setPointer(QPointF(100, 100));
    shot = rendered(f.view, 1);
    EXPECT_EQ(shot.pixel(186, 186) | 0xff000000u, frozen.pixel(100, 100));
    EXPECT_FALSE(near(shot.pixel(100, 10), dimmed(frozen.pixel(100, 10)))); // the crosshair's arm
    // The leave event is sent directly, so the pointer is already gone when the next line looks.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f.view, &leave);
    EXPECT_FALSE(f.view.showsPointer());
    EXPECT_TRUE(near(rendered(f.view, 1).pixel(100, 10), dimmed(frozen.pixel(100, 10))));
}

// Every device pixel that a change alters lies in the region the view repaints for it, and a hover
// repaints only a small part of the display.
TEST(SelectionOverlayView, RepaintsWhatAChangeAltersAndLittleElse) {
    struct Step {
        const char* what;
        std::function<void(SelectionOverlayView&)> apply;
    };
    // The steps run in this order on one view and each starts from the state the last one left.
    // They cover a pointer between pixels, a flipped loupe, a selection of one point, one that
    // crosses its anchor and the pointer's coming and going.
    const Step steps[] = {
        {"hover",
         [](auto& v) {
             hover(&v, {20, 30});
         }},
        {"hover far",
         [](auto& v) {
             hover(&v, {200.5, 150.25});
         }},
        {"hover at the corner, loupe flipped",
         [](auto& v) {
             hover(&v, {395, 295});
         }},
        {"press",
         [](auto& v) {
             press(&v, {100, 100});
         }},
        {"tiny drag",
         [](auto& v) {
             dragTo(&v, {101, 101});
         }},
        {"drag to a selection",
         [](auto& v) {
             dragTo(&v, {250, 200});
         }},
        {"drag past the anchor",
         [](auto& v) {
             dragTo(&v, {60, 40});
         }},
        {"drag to the edge",
         [](auto& v) {
             dragTo(&v, {399, 299});
         }},
        {"forget", [](auto& v) { v.forgetSelection(); }},
        {"hover after",
         [](auto& v) {
             hover(&v, {150, 120});
         }},
        {"pointer gone to another display", [](auto& v) { v.setPointer(std::nullopt); }},
        {"pointer placed where it is", [](auto& v) { v.setPointer(QPointF(300, 60)); }},
    };
    for (double scale : {1.0, 2.0}) {
        ViewFixture f(scale);
        QImage before = rendered(f.view, scale);
        for (const Step& step : steps) {
            // A change erases the old decorations and draws the new ones, so the region to repaint
            // is the union of those before and after the step. Taking only the later set would
            // leave traces of the old crosshair and loupe.
            QRegion region = f.view.decorations();
            step.apply(f.view);
            region += f.view.decorations();
            const QImage after = rendered(f.view, scale);
            QRegion device;
            // Each rectangle is widened to whole device pixels, as a repaint in points covers
            // them.
            for (const QRect& r : region)
                device += QRectF(QPointF(r.topLeft()) * scale, QSizeF(r.size()) * scale).toAlignedRect();
            int missed = 0;
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x)
                    missed += before.pixel(x, y) != after.pixel(x, y) && !device.contains(QPoint(x, y));
            }
            EXPECT_EQ(missed, 0) << step.what << " at scale " << scale;
            // The next step is compared with this frame, not with the first one.
            before = after;
        }
    }
    ViewFixture f;
    hover(&f.view, {200, 150});
    // The rectangles of a region do not overlap, so their areas can simply be added up.
    qint64 area = 0;
    for (const QRect& r : f.view.decorations())
        area += qint64(r.width()) * r.height();
    // The limit is 30000 square points. The loupe alone takes 132 × 132 = 17424, which leaves
    // about 12500 for the crosshair's arms and the rest.
    EXPECT_LT(area, 400 * 300 / 4);
}

TEST(SelectionOverlayWindow, CoversItsScreenFramelessAboveEverything) {
    const QImage picture = patternImage(600, 400, 1);
    // The picture of 600 by 400 pixels at scale 2 covers 300 by 200 points, the size of the
    // screen. The screen starts at x 1440, so the window has to keep the offset while its view
    // starts at its own origin.
    SelectionOverlayWindow window(OverlayScreen{nullptr, QRect(1440, 0, 300, 200)}, DisplaySnapshot(),
                                  RasterImage(picture, PixelScale(2)));
    EXPECT_EQ(window.geometry(), QRect(1440, 0, 300, 200));
    EXPECT_EQ(window.overlayView()->geometry(), QRect(0, 0, 300, 200));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::X11BypassWindowManagerHint);
    EXPECT_EQ(window.overlayView()->scale(), PixelScale(2));

    int cancels = 0;
    window.onCancel = [&] { ++cancels; };
    key(&window, Qt::Key_A);
    key(&window, Qt::Key_Escape);
    key(window.overlayView(), Qt::Key_Escape);
    // Escape counts once whether the window or the view inside it receives the key, and the letter
    // A counts for nothing, which makes two.
    EXPECT_EQ(cancels, 2);
}

} // namespace
} // namespace kp
