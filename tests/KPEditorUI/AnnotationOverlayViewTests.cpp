/*
 * Paints the annotation overlay and the drag scrim into a small transparent image and judges them
 * by the pixels that result. The fixture sets both views to one image pixel per view point, so
 * annotation coordinates can be used directly as pixel positions. The tests cover suppression, the
 * canvas transform, drawing without a base image, and concealment inside a magnifier. Probed areas
 * lie inside the shapes, away from their edges, so that strokes and smoothing do not decide the
 * result.
 */
#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/DragScrimView.h"

#include "../KPAnnotations/ConcealProbe.h"
#include "KPAnnotations/ImageOverlayCodec.h"

#include <QImage>
#include <QPainter>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>

namespace kp {
namespace {

// Used for both the painted area and the base image, so that at one to one they cover each other
// exactly.
constexpr int side = 120;

// The opaque fill matters: tests tell whether a shape was drawn by counting pixels in its
// interior, which a bare outline would leave empty.
Annotation make(AnyAnnotationBody body) {
    const AnnotationStyle style{RGBAColor::blue, 2, StrokeDash::solid, FillMode::opaque, 20, 1};
    return Annotation(AnnotationID(QUuid::createUuid()), ZIndex{0}, style, std::move(body));
}

OrderedAnnotations ordered(std::vector<Annotation> annotations) {
    OrderedAnnotations result;
    for (const auto& a : annotations)
        result.append(a);
    return result;
}

// What a layer draws over the whole view, on transparency, at one device pixel per view point.
QImage painted(const std::function<void(QPainter&, const QRegion&)>& paint) {
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has undefined contents, so without this fill the counts would include leftover
    // memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRegion(image.rect()));
    return image;
}
QImage painted(AnnotationOverlayView& layer) {
    // Painting works from what prepare sets up, so it has to run after the latest setter and
    // before paintPrepared.
    layer.prepare();
    return painted([&](QPainter& p, const QRegion& dirty) { layer.paintPrepared(p, dirty); });
}
QImage painted(DragScrimView& layer) {
    return painted([&](QPainter& p, const QRegion& dirty) { layer.paint(p, dirty); });
}

// Counts pixels with any alpha above zero, so faint ones count too. A null area stands for the
// whole image. QRect's right and bottom are inclusive, hence the <= in both loops.
int opaquePixels(const QImage& image, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    }
    return count;
}

// A red and blue checkerboard of 4-pixel squares: its own pixels are pure, even enlarged; any
// concealment of it is a mixture.
RasterImage secretImage() {
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < side; ++y) {
        // The square's column and row are added and their parity picks the color: (0, 0) gives 0
        // and is blue, (4, 0) gives 1 and is red, (4, 4) gives 2 and is blue again.
        for (int x = 0; x < side; ++x)
            image.setPixelColor(x, y, (x / 4 + y / 4) % 2 ? Qt::red : Qt::blue);
    }
    return RasterImage(image, PixelScale::x1);
}

class OverlayViews : public ::testing::Test {
protected:
    void SetUp() override {
        // Both views need the same transform and scale, since their own defaults assume a scale of
        // 2.
        const CanvasTransform oneToOne = CanvasTransform::identity(PixelScale::x1);
        overlay.setTransform(oneToOne);
        overlay.setPixelScale(PixelScale::x1);
        scrim.setTransform(oneToOne);
        scrim.setPixelScale(PixelScale::x1);
    }

    AnnotationOverlayView overlay;
    DragScrimView scrim;
    // The two shapes do not overlap: the box spans 10 to 40 and the oval 60 to 100, so each can be
    // probed without the other.
    const Annotation box = make(RectangleBody(ImageRect(10, 10, 30, 30), 0));
    const Annotation other = make(OvalBody(ImageRect(60, 60, 40, 40)));
};

TEST_F(OverlayViews, StartAsTheCanvasExpectsThem) {
    // Built here because SetUp has already changed the fixture's own views.
    const AnnotationOverlayView fresh;
    EXPECT_EQ(fresh.transform(), CanvasTransform(1, ImagePoint::zero, PixelScale::x2));
    EXPECT_TRUE(fresh.annotations().isEmpty());
    EXPECT_FALSE(fresh.baseImage().has_value());
    EXPECT_EQ(fresh.pixelScale(), PixelScale::x2);
    EXPECT_FALSE(fresh.suppressed().has_value());
    const DragScrimView scrimFresh;
    EXPECT_EQ(scrimFresh.transform(), CanvasTransform(1, ImagePoint::zero, PixelScale::x2));
    EXPECT_FALSE(scrimFresh.annotation().has_value());
}

TEST_F(OverlayViews, TheOverlayLeavesOutOnlyTheSuppressedAnnotation) {
    // An empty document draws nothing, even with an annotation suppressed.
    overlay.setSuppressed(box.id);
    EXPECT_EQ(opaquePixels(painted(overlay)), 0);

    overlay.setAnnotations(ordered({box, other}));
    const QImage without = painted(overlay);
    // The suppressed id was set before the annotations arrived, so it must outlast setAnnotations.
    // Inside the box nothing may show, while more than 300 of the oval's 400 probed pixels must.
    EXPECT_EQ(opaquePixels(without, QRect(15, 15, 20, 20)), 0);
    EXPECT_GT(opaquePixels(without, QRect(70, 70, 20, 20)), 300);

    // An id that matches no annotation hides nothing, so the picture must equal the one drawn with
    // no suppression at all.
    overlay.setSuppressed(AnnotationID(QUuid::createUuid()));
    const QImage all = painted(overlay);
    EXPECT_GT(opaquePixels(all, QRect(15, 15, 20, 20)), 300);
    overlay.setSuppressed(std::nullopt);
    EXPECT_EQ(painted(overlay), all);
}

TEST_F(OverlayViews, ImagePixelsLandWhereTheCanvasTransformPutsThem) {
    // k = zoom ÷ backing scale = 1: image pixel (10, 20) is the view's top-left corner.
    overlay.setTransform(CanvasTransform(2, ImagePoint(10, 20), PixelScale::x2));
    // The rectangle starts at the image pixel shown in the corner, so it covers view points 0 to
    // 10: (1, 1) lies inside and (12, 12) outside.
    overlay.setAnnotations(ordered({make(RectangleBody(ImageRect(10, 20, 10, 10), 0))}));
    const QImage image = painted(overlay);
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 255);
    EXPECT_EQ(image.pixelColor(12, 12).alpha(), 0);

    // At k = 2 the same rectangle covers twice the points.
    overlay.setTransform(CanvasTransform(4, ImagePoint(10, 20), PixelScale::x2));
    // Its far edge is now at 20, so the probes move to 18 and 22.
    const QImage zoomed = painted(overlay);
    EXPECT_EQ(zoomed.pixelColor(18, 18).alpha(), 255);
    EXPECT_EQ(zoomed.pixelColor(22, 22).alpha(), 0);
}

TEST_F(OverlayViews, WithoutABaseImageOnlyTheBodiesDrawAndPlacedPicturesStillShow) {
    QImage green(4, 4, QImage::Format_RGBA8888_Premultiplied);
    green.fill(QColor(0, 255, 0));
    const auto png = ImageOverlayCodec::encode(RasterImage(green, PixelScale::x1), 2048);
    ASSERT_TRUE(png.has_value());
    const Annotation magnifier = make(MagnifierBody(ImageRect(10, 10, 40, 40), 2, true));
    const Annotation conceal = make(ConcealBody(ImageRect(60, 10, 40, 40), ConcealMode::pixelate, 8));
    // The picture carries its own encoded pixels, so it can be drawn without a base image; the
    // magnifier and the concealment take theirs from the base.
    const Annotation picture = make(ImageOverlayBody(ImageRect(10, 70, 40, 40), *png, 1));
    overlay.setAnnotations(ordered({magnifier, conceal, picture}));
    const QImage image = painted(overlay);
    // The frame and the guide, but no inset and no patch inside them.
    EXPECT_GT(opaquePixels(image, QRect(10, 10, 40, 40)), 0);
    // The inner 20 by 20 leaves a margin of 10 for the frame, so pixels found here would have to
    // come from an inset.
    EXPECT_EQ(opaquePixels(image, QRect(20, 20, 20, 20)), 0);
    EXPECT_GT(opaquePixels(image, QRect(60, 10, 40, 40)), 0);
    EXPECT_EQ(opaquePixels(image, QRect(70, 20, 20, 20)), 0);
    // The middle of the placed picture, which spans 10 to 50 across and 70 to 110 down.
    EXPECT_EQ(image.pixelColor(30, 90), QColor(0, 255, 0));
}

TEST_F(OverlayViews, TheScrimDrawsItsOneAnnotationWithTheDocumentsConcealmentsApplied) {
    EXPECT_EQ(opaquePixels(painted(scrim)), 0);

    // The concealment covers the whole image and comes before the magnifier, so whatever the
    // magnifier enlarges is concealed.
    const Annotation conceal = make(ConcealBody(ImageRect(0, 0, side, side), ConcealMode::pixelate, 8));
    const Annotation magnifier = make(MagnifierBody(ImageRect(20, 20, 80, 80), 2, false));
    scrim.setBaseImage(secretImage());
    scrim.setConcealing(ordered({conceal, magnifier, box}));
    scrim.setAnnotation(magnifier);
    const QImage image = painted(scrim);
    // The inset is there, concealed; the other annotations are not drawn.
    EXPECT_GT(opaquePixels(image, QRect(30, 30, 60, 60)), 3000);
    // The count above shows that the inset was drawn, with over 3000 of 3600 pixels covered. Not
    // one may have a pure source color, since that would let the hidden image through during a
    // drag.
    EXPECT_EQ(test::purePixels(image, QRect(30, 30, 60, 60)), 0);
    // The concealment and part of the box lie in this corner, so a pixel here would mean that the
    // scrim drew more than its own annotation.
    EXPECT_EQ(opaquePixels(image, QRect(2, 2, 15, 15)), 0);

    // The annotation alone when the document no longer holds it.
    scrim.setConcealing({});
    // With the list empty no concealment applies, so the same magnifier now shows the
    // checkerboard's own colors.
    EXPECT_GT(test::purePixels(painted(scrim), QRect(30, 30, 60, 60)), 1000);
}

} // namespace
} // namespace kp
