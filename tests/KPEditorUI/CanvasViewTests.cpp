// The canvas as a user drives it: synthetic mouse, wheel and key events on an offscreen window, and
// pixel checks of what it shows.
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/LineBody.h"
#include "KPAnnotations/MagnifierBody.h"
#include "KPAnnotations/OvalBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "KPAnnotations/TextBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/TextClipboard.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kp {
namespace {

// A 200 × 100 raster of 10-pixel checks, so that pixel edges and positions are easy to read back.
RasterImage checkerboard(int w = 200, int h = 100, PixelScale scale = PixelScale::x1) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, ((x / 10 + y / 10) % 2) ? QColor(40, 90, 200) : QColor(250, 250, 250));
    return RasterImage(image, scale);
}

struct RecordingClipboard final : TextClipboard {
    bool setText(const QString& text) override {
        texts.push_back(text);
        return true;
    }
    std::vector<QString> texts;
};

struct Rig {
    explicit Rig(RasterImage raster = checkerboard())
        : store(raster, false), tools(store), measurement(store, clipboard), canvas(raster) {
        canvas.setStore(&store);
        canvas.setTools(&tools);
        canvas.setMeasurement(&measurement);
        QObject::connect(&canvas, &CanvasView::selectionChanged,
                         [this](std::optional<ImageRect> r) { selections.push_back(r); });
        QObject::connect(&canvas, &CanvasView::transformChanged,
                         [this](const CanvasTransform&) { ++transforms; });
        QObject::connect(&canvas, &CanvasView::annotationsChanged, [this] { ++annotationChanges; });
        QObject::connect(&canvas, &CanvasView::statusMessage,
                         [this](const QString& m) { messages.push_back(m); });
        canvas.resize(400, 300);
        canvas.show();
        canvas.activateWindow();
        QApplication::processEvents();
        canvas.showImage(store.raster(), std::nullopt);
        canvas.refreshAnnotations();
    }

    QPointF at(double x, double y) const { return canvas.viewPoint(ImagePoint(x, y)); }

    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = {}) {
        QMouseEvent event(type, p, canvas.mapTo(canvas.window(), p), canvas.mapToGlobal(p), button, buttons,
                          mods);
        QApplication::sendEvent(&canvas, &event);
    }
    void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers mods = {}) {
        mouse(QEvent::MouseButtonPress, from, button, button, mods);
        for (int i = 1; i <= 4; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (i / 4.0), Qt::NoButton, button, mods);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
    }
    void click(QPointF p) { drag(p, p); }
    // Keys typed into the open text field, then Return when asked.
    void type(const QString& text, bool thenReturn = false) {
        for (const QChar c : text) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(canvas.textEditor(), &event);
        }
        if (!thenReturn) return;
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(canvas.textEditor(), &ret);
    }
    void key(int key, Qt::KeyboardModifiers mods = {}, const QString& text = {}, bool autoRepeat = false,
             QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, key, mods, text, autoRepeat);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &canvas, &event);
    }

    RecordingClipboard clipboard;
    DocumentStore store;
    ToolController tools;
    MeasurementController measurement;
    CanvasView canvas;
    std::vector<std::optional<ImageRect>> selections;
    int transforms = 0;
    int annotationChanges = 0;
    std::vector<QString> messages;
};

TEST(CanvasView, ADragIsReportedOnceAsAnIntegralSelectionClippedToTheImage) {
    Rig rig;
    rig.drag(rig.at(10.4, 10.4), rig.at(30.6, 20.6));
    ASSERT_EQ(rig.selections.size(), 1u);
    EXPECT_EQ(rig.selections[0], ImageRect(10, 10, 21, 11));

    // Shift makes a square; its part outside the image is cut off.
    rig.drag(rig.at(5, 5), rig.at(-20, 8), Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(rig.selections.size(), 2u);
    EXPECT_EQ(rig.selections[1], ImageRect(0, 5, 5, 25));

    // A plain click leaves no selection.
    rig.click(rig.at(50, 50));
    ASSERT_EQ(rig.selections.size(), 3u);
    EXPECT_EQ(rig.selections[2], std::nullopt);
}

TEST(CanvasView, RightDragPansWhileADrawingToolIsActiveAndLeavesTheToolAlone) {
    Rig rig;
    rig.tools.setTool(EditorTool::draw(AnnotationKind::rectangle));
    const ImagePoint before = rig.canvas.canvasTransform().imageOrigin();
    rig.drag(QPointF(200, 150), QPointF(180, 140), Qt::RightButton);
    const ImagePoint after = rig.canvas.canvasTransform().imageOrigin();
    const double k =
        rig.canvas.canvasTransform().zoom() / rig.canvas.canvasTransform().backingScale().value();
    EXPECT_NEAR((after.x - before.x).value, 20 / k, 1.0);
    EXPECT_NEAR((after.y - before.y).value, 10 / k, 1.0);
    EXPECT_EQ(rig.store.annotations().count(), 0u);
    EXPECT_EQ(rig.tools.tool(), EditorTool::draw(AnnotationKind::rectangle));
    EXPECT_EQ(rig.canvas.pushedCursors(), 0);
}

TEST(CanvasView, ClicksThroughTheOverlaysReachTheCanvas) {
    Rig rig;
    rig.tools.setTool(EditorTool::draw(AnnotationKind::rectangle));
    const QPointF from = rig.at(20, 20);
    const QPointF to = rig.at(60, 50);
    // Delivered as the window system would: to the topmost widget under the pointer.
    QWidget* target = rig.canvas.childAt(from.toPoint());
    EXPECT_TRUE(target == nullptr || target == &rig.canvas);
    rig.drag(from, to);
    ASSERT_EQ(rig.store.annotations().count(), 1u);
    EXPECT_EQ(rig.annotationChanges, 1);
    const ImageRect bounds = rig.store.annotations().all().front().bounds();
    EXPECT_NEAR(bounds.origin.x.value, 20, 0.5);
    EXPECT_NEAR(bounds.size.width.value, 40, 0.5);
}

TEST(CanvasView, TabReachesTheCanvasAndCopiesTheColourUnderThePointer) {
    Rig rig;
    rig.canvas.setFocus();
    rig.mouse(QEvent::MouseMove, rig.at(15, 5), Qt::NoButton, Qt::NoButton);
    rig.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &rig.canvas);
    ASSERT_FALSE(rig.messages.empty());
    EXPECT_EQ(rig.messages.back(), QStringLiteral("Copied #285AC8"));
}

TEST(CanvasView, SpaceAutoRepeatLeavesTheCursorStackBalanced) {
    Rig rig;
    rig.canvas.setFocus();
    rig.key(Qt::Key_Space);
    for (int i = 0; i < 5; ++i)
        rig.key(Qt::Key_Space, {}, QStringLiteral(" "), true);
    EXPECT_EQ(rig.canvas.pushedCursors(), 1);
    // A pan with Space held pushes the closed hand on top and takes it off again.
    rig.drag(QPointF(100, 100), QPointF(120, 100));
    EXPECT_EQ(rig.canvas.pushedCursors(), 1);
    rig.key(Qt::Key_Space, {}, QStringLiteral(" "), false, QEvent::KeyRelease);
    EXPECT_EQ(rig.canvas.pushedCursors(), 0);
    EXPECT_FALSE(rig.canvas.spaceHeld());
}

TEST(CanvasView, TheEscapeLadderCancelsThenDeselectsThenClearsTheSelection) {
    Rig rig;
    rig.store.add(RectangleBody(ImageRect(10, 10, 40, 30), 0), rig.tools.style());
    rig.canvas.refreshAnnotations();
    rig.drag(rig.at(120, 20), rig.at(150, 40));
    rig.store.select(rig.store.annotations().all().front().id);
    ASSERT_TRUE(rig.store.selectedAnnotation());
    rig.canvas.setFocus();
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.store.selectedAnnotation());
    EXPECT_TRUE(rig.canvas.selection());
    int atRest = 0;
    QObject::connect(&rig.canvas, &CanvasView::escapedWithNothingToClear, [&] { ++atRest; });
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.canvas.selection());
    EXPECT_EQ(rig.selections.back(), std::nullopt);
    EXPECT_EQ(atRest, 0);
    // Nothing left: the window is told, and nothing is reported as cleared again.
    const std::size_t reported = rig.selections.size();
    rig.key(Qt::Key_Escape);
    EXPECT_EQ(atRest, 1);
    EXPECT_EQ(rig.selections.size(), reported);
}

TEST(CanvasView, MeasuringKeysActOnlyWithoutCtrlAltOrMeta) {
    Rig rig;
    rig.canvas.setFocus();
    rig.drag(rig.at(5, 5), rig.at(25, 25));
    rig.mouse(QEvent::MouseMove, rig.at(15, 5), Qt::NoButton, Qt::NoButton);
    const std::size_t selections = rig.selections.size();
    for (const auto& [key, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_P, Qt::ControlModifier},
             {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_P, Qt::AltModifier},
             {Qt::Key_X, Qt::ControlModifier},
             {Qt::Key_A, Qt::ControlModifier},
             {Qt::Key_C, Qt::ControlModifier},
             {Qt::Key_C, Qt::MetaModifier},
             {Qt::Key_Tab, Qt::ControlModifier}}) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString().toStdString());
        rig.key(key, modifiers);
        EXPECT_FALSE(rig.measurement.showLogicalPoints());
        EXPECT_FALSE(rig.measurement.comparison().has_value());
        EXPECT_EQ(rig.selections.size(), selections);
        EXPECT_TRUE(rig.messages.empty());
        EXPECT_TRUE(rig.clipboard.texts.empty());
    }
    rig.key(Qt::Key_P, {}, QStringLiteral("p"));
    EXPECT_TRUE(rig.measurement.showLogicalPoints());
    rig.key(Qt::Key_P, Qt::ShiftModifier, QStringLiteral("P"));
    EXPECT_FALSE(rig.measurement.showLogicalPoints());
}

TEST(CanvasView, BracketsGrowAndShrinkTheSelectionWithinTheImage) {
    Rig rig;
    rig.drag(rig.at(5, 5), rig.at(15, 15));
    ASSERT_EQ(rig.canvas.selection(), ImageRect(5, 5, 10, 10));
    rig.canvas.setFocus();
    rig.key(Qt::Key_BraceRight, Qt::ShiftModifier, QStringLiteral("}"));
    EXPECT_EQ(rig.canvas.selection(), ImageRect(0, 0, 25, 25));
    rig.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(rig.canvas.selection(), ImageRect(0, 0, 26, 25));
}

TEST(CanvasView, ZoomKeepsWholeDevicePixelsAndNeverPassesItsRange) {
    Rig rig;
    // A 10-pixel selection in a 400 × 300 view fills it less a 20-point margin: min(36, 26) device
    // pixels per image pixel at scale 1, beyond the largest zoom at scale 2.
    rig.drag(rig.at(10, 10), rig.at(20, 20));
    rig.canvas.zoomToSelection();
    EXPECT_DOUBLE_EQ(rig.canvas.canvasTransform().zoom(),
                     std::min(32.0, 26.0 * rig.canvas.devicePixelRatioF()));
    rig.drag(rig.at(10, 10), rig.at(12, 12));
    rig.canvas.zoomToSelection();
    EXPECT_EQ(rig.canvas.canvasTransform().zoom(), 32.0);
    for (double zoom : {0.3, 1.7, 4.0, 12.5}) {
        rig.canvas.zoomAboutCentre(zoom);
        const CanvasTransform& t = rig.canvas.canvasTransform();
        EXPECT_DOUBLE_EQ(std::round(t.imageOrigin().x.value * t.zoom()), t.imageOrigin().x.value * t.zoom());
        EXPECT_DOUBLE_EQ(std::round(t.imageOrigin().y.value * t.zoom()), t.imageOrigin().y.value * t.zoom());
    }
    // One fast spin of the wheel zooms by at most a factor of two.
    rig.canvas.zoomAboutCentre(4.0);
    QWheelEvent wheel(QPointF(200, 150), rig.canvas.mapToGlobal(QPointF(200, 150)), QPoint(),
                      QPoint(0, -120 * 40), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&rig.canvas, &wheel);
    EXPECT_DOUBLE_EQ(rig.canvas.canvasTransform().zoom(), 2.0);
}

// A window that grew around its fitted image (maximised) keeps the image at its top-left; zooming about
// the centre then brings the image into view: centred where it fits, edge to edge where it does not.
TEST(CanvasView, ZoomAboutTheCenterAfterTheViewGrewKeepsTheImageInView) {
    Rig rig(checkerboard(800, 600));
    rig.canvas.zoomToFit();
    ASSERT_LT(rig.canvas.canvasTransform().zoom(), 1.0);
    rig.canvas.resize(1600, 1000);
    QApplication::processEvents();
    rig.canvas.zoomAboutCentre(1.0);
    const double dpr = rig.canvas.devicePixelRatioF();
    // 800 × 600 device pixels in a 1600 × 1000-point view.
    const QPointF topLeft = rig.at(0, 0);
    const QPointF bottomRight = rig.at(800, 600);
    EXPECT_NEAR(topLeft.x(), (1600 - 800 / dpr) / 2, 0.5);
    EXPECT_NEAR(topLeft.y(), (1000 - 600 / dpr) / 2, 0.5);
    EXPECT_NEAR(bottomRight.x() - topLeft.x(), 800 / dpr, 0.01);

    // Larger than the view: no empty band beside an image cut off on the other side.
    rig.canvas.resize(400, 300);
    QApplication::processEvents();
    rig.canvas.zoomAboutCentre(4.0);
    EXPECT_LE(rig.at(0, 0).x(), 0.5);
    EXPECT_GE(rig.at(800, 600).x(), 399.5);
    EXPECT_LE(rig.at(0, 0).y(), 0.5);
    EXPECT_GE(rig.at(800, 600).y(), 299.5);
}

// The colour of the device pixel at a view point of a grab.
QColor pixelAt(const QImage& grab, QPointF viewPoint) {
    const double dpr = grab.devicePixelRatio();
    return grab.pixelColor(static_cast<int>(viewPoint.x() * dpr), static_cast<int>(viewPoint.y() * dpr));
}

// A grab of the canvas in device pixels, comparable pixel for pixel whatever it was grabbed from.
QImage comparable(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// What the canvas's window shows, as comparable().
QImage windowOf(const CanvasView& canvas) {
    return comparable(canvas.screen()->grabWindow(canvas.winId()).toImage());
}

// How many pixels of two images of one size differ.
int differingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

TEST(CanvasView, AtZoomFourPixelEdgesAreHardAndAnnotationsStayOnTheirPixels) {
    Rig rig;
    rig.store.add(RectangleBody(ImageRect(90, 40, 20, 20), 0), rig.tools.style());
    rig.store.select(std::nullopt); // no handles over the stroke
    rig.canvas.refreshAnnotations();
    rig.canvas.zoomAboutCentre(4.0);
    const QImage grab = rig.canvas.grab().toImage();
    // Both sides of the edge between two checks at x = 100, a hundredth of a pixel away from it, show
    // the checks' own colours: nothing is blended across the edge.
    EXPECT_EQ(pixelAt(grab, rig.at(99.99, 35.5)), pixelAt(grab, rig.at(95.5, 35.5)));
    EXPECT_EQ(pixelAt(grab, rig.at(100.01, 35.5)), pixelAt(grab, rig.at(104.5, 35.5)));
    EXPECT_NE(pixelAt(grab, rig.at(99.99, 35.5)), pixelAt(grab, rig.at(100.01, 35.5)));
    // The rectangle's red stroke runs along its left edge at every zoom.
    for (double zoom : {1.0, 2.0, 4.0, 0.5}) {
        rig.canvas.zoomAboutCentre(zoom);
        const QImage image = rig.canvas.grab().toImage();
        const QColor edge = pixelAt(image, rig.at(89, 50));
        EXPECT_GT(edge.red(), 180) << zoom;
        EXPECT_LT(edge.green(), 120) << zoom;
    }
}

// A picture whose neighbouring pixels differ, so that any other reduction of it shows; a translucent
// one lets the view's background through.
QImage busyPicture(int w, int h, bool translucent = false) {
    QImage picture(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y,
                                  QColor((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255,
                                         translucent ? 64 + ((x + y) & 127) : 255));
    }
    return picture;
}

// How many pixels of `shown` (as comparable()) differ from the smooth reduction of `picture` at `zoom`
// with its top-left at `origin`; -1 when fewer than `area` pixels of the reduction are in view.
int pixelsOffTheReduction(const QImage& shown, QPoint origin, const QImage& picture, double zoom, int area) {
    const QImage scaled =
        picture.scaled(int(std::lround(picture.width() * zoom)), int(std::lround(picture.height() * zoom)),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Over the view's background, as the canvas shows it.
    QImage reduced(scaled.size(), QImage::Format_RGB32);
    reduced.fill(QColor::fromRgbF(0.12, 0.12, 0.12));
    QPainter(&reduced).drawImage(0, 0, scaled);
    const QRect inView = QRect(origin, reduced.size()).intersected(shown.rect());
    if (inView.width() * inView.height() < area) return -1;
    int differing = 0;
    for (int y = inView.top(); y <= inView.bottom(); ++y) {
        for (int x = inView.left(); x <= inView.right(); ++x)
            differing += shown.pixel(x, y) != reduced.pixel(x - origin.x(), y - origin.y());
    }
    return differing;
}

// Below zoom 1 the view shows the capture reduced with smoothing, one reduced pixel per device pixel. The
// reduction is made on another thread once the zoom is known; the paint that follows shows it whole,
// whether it was waited for or long done.
TEST(CanvasView, BelowZoomOneItShowsTheSmoothReductionAtEveryZoom) {
    const QImage picture = busyPicture(1600, 1200);
    Rig rig(RasterImage(picture, PixelScale::x1));
    for (double zoom : {0.0, 0.2, 0.5}) {
        if (zoom > 0) rig.canvas.zoomAboutCentre(zoom);
        const double shownZoom = rig.canvas.canvasTransform().zoom();
        ASSERT_LT(shownZoom, 1.0);
        const QImage grab = rig.canvas.grab().toImage();
        const QPoint origin = (rig.at(0, 0) * grab.devicePixelRatio()).toPoint();
        EXPECT_EQ(pixelsOffTheReduction(comparable(grab), origin, picture, shownZoom, 10000), 0)
            << "zoom " << shownZoom;
    }
}

// With no annotation drawn, the window shows the reduction as it is kept, without a copy of the view
// beside it: after a repaint of the whole view (large enough to go in bands) and of a part of it, what
// the window shows is the smooth reduction, pixel for pixel.
TEST(CanvasView, BelowZoomOneWithoutAnnotationsTheWindowShowsTheReductionAfterEveryRepaint) {
    for (const bool translucent : {false, true}) {
        const QImage picture = busyPicture(3000, 2000, translucent);
        Rig rig(RasterImage(picture, PixelScale::x1));
        rig.canvas.resize(1800, 1200);
        QApplication::processEvents();
        for (double zoom : {0.0, 0.3, 0.75}) {
            if (zoom > 0)
                rig.canvas.zoomAboutCentre(zoom);
            else
                rig.canvas.zoomToFit();
            QApplication::processEvents();
            const double shownZoom = rig.canvas.canvasTransform().zoom();
            ASSERT_LT(shownZoom, 1.0);
            const QPoint origin = (rig.at(0, 0) * rig.canvas.devicePixelRatioF()).toPoint();
            for (const QRect repainted : {rig.canvas.rect(), QRect(300, 200, 41, 37)}) {
                rig.canvas.repaint(repainted);
                EXPECT_EQ(pixelsOffTheReduction(windowOf(rig.canvas), origin, picture, shownZoom, 100000), 0)
                    << "zoom " << shownZoom << ", repainted " << repainted.width() << ", translucent "
                    << translucent;
            }
        }
    }
}

// A capture of flat panels and text, which the reduced copy keeps compressed once it is shown: every
// repaint after that, of the whole view or of a few rows across several bands, with or without an
// annotation over the image, still shows the smooth reduction pixel for pixel.
TEST(CanvasView, BelowZoomOneTheReductionKeptCompressedShowsTheSamePixels) {
    QImage picture(3000, 2000, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(QColor(246, 246, 248));
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, 3000, 90), QColor(40, 44, 52));
        painter.fillRect(QRect(0, 90, 500, 1910), QColor(228, 230, 235));
        painter.setPen(QColor(30, 30, 30));
        for (int y = 150; y < 2000; y += 37)
            painter.drawText(600, y, QStringLiteral("A line of text on a plain page, 0123456789"));
    }
    for (const bool annotated : {false, true}) {
        Rig rig(RasterImage(picture, PixelScale::x1));
        rig.canvas.resize(1800, 1200);
        if (annotated) {
            // Far to the right, clear of the rows compared.
            rig.store.add(RectangleBody(ImageRect(2900, 1900, 60, 60), 0), rig.tools.style());
            rig.store.select(std::nullopt);
            rig.canvas.refreshAnnotations();
        }
        rig.canvas.zoomAboutCentre(0.45);
        QApplication::processEvents();
        rig.canvas.repaint();
        // The copy is compressed on another thread after the first paint, and taken in between events.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1500)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const double shownZoom = rig.canvas.canvasTransform().zoom();
        const QPoint origin = (rig.at(0, 0) * rig.canvas.devicePixelRatioF()).toPoint();
        for (const QRect repainted : {rig.canvas.rect(), QRect(300, 200, 41, 37), QRect(0, 401, 1800, 3)}) {
            rig.canvas.repaint(repainted);
            // The rows above the annotation.
            const QImage window = windowOf(rig.canvas);
            const QImage above = window.copy(0, 0, window.width(), origin.y() + int(1850 * shownZoom));
            EXPECT_EQ(pixelsOffTheReduction(above, origin, picture, shownZoom, 100000), 0)
                << "repainted " << repainted.width() << ", annotated " << annotated;
        }
    }
}

// A drag step repaints only where the annotation, its handles and the snap guides were and are: what the
// window then shows must be what a repaint of the whole canvas shows, and the other annotations, a
// concealment among them, are not worked out again on every step.
TEST(CanvasView, ADragLeavesTheWindowAsAWholeRepaintWouldWithoutReplanningTheOthers) {
    Rig rig;
    AnnotationStyle filled = rig.tools.style(); // a press anywhere inside takes the box
    filled.fill = FillMode::translucent;
    rig.store.add(RectangleBody(ImageRect(20, 20, 30, 20), 0), filled);
    rig.store.add(RectangleBody(ImageRect(120, 40, 40, 30), 0), filled);
    rig.store.add(ConcealBody(ImageRect(60, 60, 30, 20), ConcealMode::pixelate, 6), filled);
    rig.store.select(std::nullopt);
    rig.canvas.refreshAnnotations();
    QApplication::processEvents();
    const int plansBefore = rig.canvas.annotationView()->planBuilds();

    const QPointF from = rig.at(35, 30);
    rig.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    const int plansAtPress = rig.canvas.annotationView()->planBuilds();
    // Towards the other box, so that its edges snap and the guides come and go.
    for (int i = 1; i <= 8; ++i) {
        rig.mouse(QEvent::MouseMove, from + (rig.at(125, 45) - from) * (i / 8.0), Qt::NoButton,
                  Qt::LeftButton);
        QApplication::processEvents();
    }
    EXPECT_GT(plansAtPress, plansBefore); // the moving box left the others' drawing
    EXPECT_EQ(rig.canvas.annotationView()->planBuilds(), plansAtPress);

    const QImage shown = windowOf(rig.canvas);
    const QImage whole = comparable(rig.canvas.grab().toImage());
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_EQ(differingPixels(shown, whole), 0);
    rig.mouse(QEvent::MouseButtonRelease, rig.at(125, 45), Qt::LeftButton, Qt::NoButton);
}

// A repaint that reuses nothing draws the view in bands of rows on several threads. What the window
// then shows must be what one painter drawing the whole view shows: no seam where a band ends, no dash
// pattern or hairline drawn otherwise for lying across bands. The strokes run across the whole view;
// the narrow one makes the annotations draw hairlines at the lower zooms.
TEST(CanvasView, AWindowDrawnInBandsShowsWhatAWholeRepaintWould) {
    struct Case {
        double strokeWidth;
        double zoom;
    };
    for (const Case c :
         {Case{1, 0.5}, Case{1, 1.5}, Case{1, 3}, Case{4, 0.5}, Case{4, 1}, Case{4, 2.5}, Case{4, 8},
          Case{4, 32}, Case{3, 0.25}, Case{2, 0.25}, Case{1, 0.25}, Case{3, 0.3}}) {
        Rig rig(checkerboard(800, 400));
        AnnotationStyle style = rig.tools.style();
        style.strokeWidth = c.strokeWidth;
        AnnotationStyle dashed = style;
        dashed.dash = StrokeDash::dashed;
        dashed.fill = FillMode::translucent;
        for (int i = 0; i < 8; ++i) {
            rig.store.add(LineBody(ImagePoint(2 + 13 * i, 1 + 7 * i), ImagePoint(797 - 11 * i, 399 - 17 * i)),
                          style);
            rig.store.add(LineBody(ImagePoint(3 + 9 * i, 397 - 5 * i), ImagePoint(796 - 21 * i, 5 + 3 * i)),
                          dashed);
        }
        rig.store.add(RectangleBody(ImageRect(393.3, 2.5, 13.1, 395.2), 3), dashed);
        rig.store.add(OvalBody(ImageRect(260.5, 10.25, 280, 380)), style);
        rig.store.add(ConcealBody(ImageRect(80, 30, 141, 340), ConcealMode::pixelate, 6), style);
        rig.store.add(TextBody(QStringLiteral("Banded"), ImagePoint(85, 45), ImagePoint(115, 55), true),
                      style);
        rig.store.select(std::nullopt);
        rig.canvas.refreshAnnotations();
        rig.canvas.zoomAboutCentre(c.zoom);
        QApplication::processEvents();

        const QImage shown = windowOf(rig.canvas);
        rig.canvas.setKeepsPixels(false);
        QApplication::processEvents();
        const QImage whole = windowOf(rig.canvas);
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_EQ(differingPixels(shown, whole), 0) << "stroke " << c.strokeWidth << ", zoom " << c.zoom;
    }
}

// A pan moves what the canvas kept of the view and draws only what came into view. After pans of every
// direction, whole view points or not, what the window shows must be what drawing the view afresh shows,
// at zooms that draw hairlines, reduce the image or magnify it, on whole device pixels or between them.
TEST(CanvasView, AWindowPannedShowsWhatDrawingItAfreshWould) {
    struct Pan {
        int dx, dy;
    };
    const std::vector<Pan> pans = {{0, -40}, {0, 40}, {-40, 0}, {40, 0},
                                   {7, -13}, {-1, 1}, {0, -3},  {-250, -170}};
    for (const double zoom : {0.5, 1.0, 1.5, 3.0, 4.0, 32.0}) {
        Rig rig(checkerboard(2000, 1000));
        AnnotationStyle style = rig.tools.style();
        AnnotationStyle dashed = style;
        dashed.dash = StrokeDash::dashed;
        dashed.fill = FillMode::translucent;
        for (int i = 0; i < 6; ++i) {
            rig.store.add(
                LineBody(ImagePoint(2 + 33 * i, 1 + 17 * i), ImagePoint(1997 - 27 * i, 999 - 41 * i)),
                i % 2 ? dashed : style);
            rig.store.add(OvalBody(ImageRect(970.25 + 3 * i, 480.5 + 2 * i, 40.5 + 9 * i, 30 + 5 * i)),
                          style);
        }
        rig.store.add(RectangleBody(ImageRect(993.3, 2.5, 13.1, 995.2), 3), dashed);
        rig.store.add(ConcealBody(ImageRect(980, 470, 41, 40), ConcealMode::pixelate, 6), style);
        rig.store.add(ConcealBody(ImageRect(1010, 500, 30, 25), ConcealMode::blur, 6), style);
        rig.store.add(TextBody(QStringLiteral("Panned"), ImagePoint(985, 490), ImagePoint(1015, 500), true),
                      style);
        rig.store.add(MagnifierBody(ImageRect(995, 485, 20, 20), 2, true), style);
        rig.store.select(std::nullopt);
        rig.canvas.refreshAnnotations();
        rig.canvas.zoomAboutCentre(zoom);
        QApplication::processEvents();
        for (const Pan& pan : pans) {
            const QPointF at(200, 150);
            QWheelEvent wheel(at, rig.canvas.mapToGlobal(at), QPoint(pan.dx, pan.dy), QPoint(), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&rig.canvas, &wheel);
            QApplication::processEvents();
        }

        const QImage shown = windowOf(rig.canvas);
        // Kept pixels dropped: the next paint draws the whole view again.
        rig.canvas.setKeepsPixels(true);
        QApplication::processEvents();
        const QImage afresh = windowOf(rig.canvas);
        ASSERT_EQ(shown.size(), afresh.size());
        EXPECT_EQ(differingPixels(shown, afresh), 0) << "zoom " << zoom;
    }
}

// The canvas keeps what it drew of the image and the annotations between repaints: each change to them
// must still reach the window. Sampled on the left edge of a rectangle, over a light check.
TEST(CanvasView, TheWindowShowsEveryChangeToTheImageAndTheAnnotations) {
    Rig rig;
    rig.store.add(RectangleBody(ImageRect(90, 40, 20, 20), 0), rig.tools.style());
    rig.store.select(std::nullopt);
    rig.canvas.refreshAnnotations();
    rig.canvas.zoomAboutCentre(2.0);
    const auto shown = [&](ImagePoint p) {
        QApplication::processEvents();
        const QImage window = rig.canvas.screen()->grabWindow(rig.canvas.winId()).toImage();
        const QPointF v = rig.canvas.viewPoint(p) * rig.canvas.devicePixelRatioF();
        return window.pixelColor(static_cast<int>(v.x()), static_cast<int>(v.y()));
    };
    const auto box = [&] { return rig.store.annotations().all().front(); };
    const auto red = [](QColor c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; };
    const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 80; };
    const auto lightCheck = [](QColor c) { return c == QColor(250, 250, 250); };
    const auto green = [](QColor c) { return c == QColor(0, 160, 0); };
    const ImagePoint edge(90.5, 50.5);

    struct Step {
        const char* change;
        std::function<void()> make;
        ImagePoint at;
        std::function<bool(QColor)> shows;
    };
    const std::vector<Step> steps = {
        {"none", [] {}, edge, red},
        {"moved",
         [&] {
             Annotation moved = box();
             moved.body = AnyAnnotationBody(RectangleBody(ImageRect(130, 40, 20, 20), 0));
             rig.store.update(moved, QStringLiteral("Move"));
         },
         edge, lightCheck},
        {"at its new place", [] {}, ImagePoint(130.5, 50.5), red},
        {"restyled",
         [&] {
             Annotation restyled = box();
             restyled.style.color = RGBAColor::blue;
             rig.store.update(restyled, QStringLiteral("Style"));
         },
         ImagePoint(130.5, 50.5), blue},
        {"zoomed", [&] { rig.canvas.zoomAboutCentre(4.0); }, ImagePoint(130.5, 50.5), blue},
        {"deleted",
         [&] {
             rig.store.select(box().id);
             rig.store.deleteSelectedAnnotation();
             rig.store.select(std::nullopt);
         },
         ImagePoint(130.5, 50.5), lightCheck},
        {"a new image",
         [&] {
             QImage plain(200, 100, QImage::Format_RGBA8888_Premultiplied);
             plain.fill(QColor(0, 160, 0));
             rig.canvas.showImage(RasterImage(plain, PixelScale::x1), std::nullopt);
         },
         ImagePoint(130.5, 50.5), green},
    };
    for (const Step& step : steps) {
        step.make();
        rig.canvas.refreshAnnotations();
        EXPECT_TRUE(step.shows(shown(step.at))) << step.change << ": " << qPrintable(shown(step.at).name());
    }
}

TEST(CanvasView, TheChromeLabelsTheSelectionAndFadesTheGridIn) {
    Rig rig;
    EXPECT_EQ(rig.canvas.sizeLabelText(ImageRect(0, 0, 640.7, 480)), QStringLiteral("640 × 480 px"));
    Rig scaled(checkerboard(200, 100, PixelScale::x2));
    EXPECT_EQ(scaled.canvas.sizeLabelText(ImageRect(0, 0, 301, 200)),
              QStringLiteral("301 × 200 px   150 × 100 pt"));
    EXPECT_EQ(scaled.canvas.sizeLabelText(ImageRect(0, 0, 3, 3)), QStringLiteral("3 × 3 px   1 × 1 pt"));

    // The grid: absent at zoom 16, faint at 17, at full strength from 24. Sampled on a grid line over a
    // light check, where the line can only lighten or darken nothing: compare with the check's colour.
    const auto gridLineDiffers = [&](double zoom) {
        rig.canvas.zoomAboutCentre(zoom);
        const QImage grab = rig.canvas.grab().toImage();
        // A boundary between two pixels of one light check, and the middle of the pixel beside it.
        const ImagePoint center = rig.canvas.imagePoint(QPointF(200, 150));
        const double boundary = std::floor(center.x.value / 10) * 10 + 3;
        const double y = std::floor(center.y.value / 10) * 10 + 5.5;
        // The hairline falls on the device pixel just before or just after the boundary.
        const QPointF line = rig.at(boundary, y);
        const QColor beside = pixelAt(grab, rig.at(boundary + 0.5, y));
        const double device = 1.0 / grab.devicePixelRatio();
        return pixelAt(grab, line + QPointF(device * 0.5, 0)) != beside ||
               pixelAt(grab, line - QPointF(device * 0.5, 0)) != beside;
    };
    EXPECT_FALSE(gridLineDiffers(16.0));
    EXPECT_TRUE(gridLineDiffers(24.0));
    rig.canvas.setShowsPixelGrid(false);
    EXPECT_FALSE(gridLineDiffers(24.0));
    EXPECT_FALSE(gridLineDiffers(32.0));
}

TEST(CanvasView, EscapeWhileEditingAnExistingTextKeepsItAsItWas) {
    Rig rig;
    rig.store.add(TextBody(QStringLiteral("Hello"), ImagePoint(20, 20), std::nullopt, true),
                  rig.tools.style());
    rig.canvas.refreshAnnotations();
    const Annotation text = rig.store.annotations().all().front();
    rig.canvas.beginEditingText(text);
    ASSERT_TRUE(rig.canvas.textEditor()->isVisible());
    rig.canvas.textEditor()->setText(QStringLiteral("Changed"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.canvas.textEditor(), &escape);
    EXPECT_FALSE(rig.canvas.textEditor()->isVisible());
    ASSERT_EQ(rig.store.annotations().count(), 1u);
    EXPECT_EQ(rig.store.annotations().all().front().body.as<TextBody>()->text, QStringLiteral("Hello"));

    // Return commits one "Edit Text" entry; an empty commit removes the text.
    rig.canvas.beginEditingText(rig.store.annotations().all().front());
    rig.canvas.textEditor()->setText(QStringLiteral("World"));
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(rig.canvas.textEditor(), &ret);
    EXPECT_EQ(rig.store.annotations().all().front().body.as<TextBody>()->text, QStringLiteral("World"));
    EXPECT_EQ(rig.store.undoName(), QStringLiteral("Edit Text"));
}

TEST(CanvasView, UndoingATypedTextTakesItAwayWhole) {
    Rig rig;
    const QImage before = rig.canvas.grab().toImage();
    rig.tools.setTool(EditorTool::draw(AnnotationKind::text));
    rig.click(rig.at(30, 30));
    ASSERT_TRUE(rig.canvas.textEditor()->isVisible());
    rig.type(QStringLiteral("Hi"), true);
    ASSERT_EQ(rig.store.annotations().count(), 1u);
    EXPECT_EQ(rig.store.annotations().all().front().body.as<TextBody>()->text, QStringLiteral("Hi"));
    EXPECT_EQ(rig.store.undoName(), QStringLiteral("Add Text"));

    rig.store.undo();
    rig.canvas.refreshAnnotations();
    EXPECT_TRUE(rig.store.annotations().isEmpty());
    EXPECT_FALSE(rig.store.canUndo());
    EXPECT_EQ(rig.canvas.grab().toImage(), before) << "no empty plate is left";
    rig.store.redo();
    EXPECT_EQ(rig.store.annotations().all().front().body.as<TextBody>()->text, QStringLiteral("Hi"));

    // A new text committed empty leaves nothing to undo either.
    rig.store.undo();
    rig.tools.setTool(EditorTool::draw(AnnotationKind::text));
    rig.click(rig.at(60, 30));
    rig.type({}, true);
    EXPECT_TRUE(rig.store.annotations().isEmpty());
    EXPECT_FALSE(rig.store.canUndo());
}

// The field must show what is typed whole, in the face, size and place of the annotation it edits.
TEST(CanvasView, TheTextFieldShowsTheWholeTextInTheAnnotationsFontAndPlace) {
    for (const PixelScale scale : {PixelScale::x1, PixelScale::x2}) {
        Rig rig(checkerboard(400, 200, scale));
        for (const double zoom : {1.0, 3.0}) {
            rig.canvas.zoomAboutCentre(zoom);
            rig.tools.setTool(EditorTool::draw(AnnotationKind::text));
            rig.click(rig.at(200, 100));
            TextEditingOverlay& field = *rig.canvas.textEditor();
            ASSERT_TRUE(field.isVisible());
            const Annotation text = rig.store.annotations().all().back();
            rig.type(QStringLiteral("Hello, world"));
            ASSERT_EQ(field.text(), QStringLiteral("Hello, world"));

            const double k = zoom / rig.canvas.canvasTransform().backingScale().value();
            const std::string at =
                "scale " + std::to_string(scale.value()) + ", zoom " + std::to_string(zoom);
            EXPECT_EQ(field.font().family(), QStringLiteral("Inter")) << at;
            EXPECT_EQ(field.font().weight(), QFont::DemiBold) << at;
            EXPECT_NEAR(QFontInfo(field.font()).pixelSize(), text.style.fontSize * k, 1.0) << at;
            // Wide enough for all of it: nothing scrolls out of sight.
            EXPECT_GE(field.width(), field.widthForText()) << at;
            const ImageSize box = TextBody(field.text(), ImagePoint::zero).size(text.style);
            EXPECT_NEAR(field.width(), box.width.value * k, 0.1 * box.width.value * k + 8) << at;
            // The line starts where the annotation's does: its padding in from the box's left edge.
            const QPointF origin = rig.canvas.viewPoint(text.body.as<TextBody>()->origin);
            EXPECT_NEAR(field.x() + field.textMargins().left() + 2,
                        origin.x() + TextBody::paddingScale(text.style.fontSize) * TextBody::paddingX * k,
                        1.5)
                << at;
            EXPECT_NEAR(field.y(), origin.y(), 1.0) << at;
            rig.type({}, true);
        }
    }
}

TEST(CanvasView, ReeditingAnExistingTextShowsItFromItsFirstLetter) {
    Rig rig(checkerboard(400, 200, PixelScale::x2));
    rig.canvas.zoomAboutCentre(1.0);
    rig.store.add(TextBody(QStringLiteral("Hello"), ImagePoint(20, 20), std::nullopt, true),
                  rig.tools.styleForImage());
    rig.canvas.refreshAnnotations();
    rig.canvas.beginEditingText(rig.store.annotations().all().front());
    TextEditingOverlay& field = *rig.canvas.textEditor();
    EXPECT_GE(field.width(), field.widthForText());
    // With the caret at the end, the first letter is still in view: the line is not scrolled.
    EXPECT_GE(field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
              field.textMargins().left() + field.fontMetrics().horizontalAdvance(QStringLiteral("Hello")));
    rig.type({}, true);
}

TEST(CanvasView, AnnotationsShowOnlyOverTheImage) {
    Rig rig;
    // Reaches below the image's bottom edge at y = 100, into the canvas around it.
    rig.store.add(RectangleBody(ImageRect(20, 80, 60, 60), 0),
                  {RGBAColor::red, 4, StrokeDash::solid, FillMode::opaque, 14, 1});
    rig.store.select(std::nullopt);
    rig.canvas.refreshAnnotations();
    const QImage grab = rig.canvas.grab().toImage();
    EXPECT_EQ(pixelAt(grab, rig.at(50, 120)), pixelAt(grab, rig.at(150, 120)));
    EXPECT_GT(pixelAt(grab, rig.at(50, 95)).red(), 200);
}

TEST(CanvasView, TabWhileTypingATextEndsTheEditAndCopiesNoColour) {
    Rig rig;
    rig.mouse(QEvent::MouseMove, rig.at(15, 5), Qt::NoButton, Qt::NoButton);
    rig.tools.setTool(EditorTool::draw(AnnotationKind::text));
    rig.click(rig.at(30, 30));
    TextEditingOverlay* field = rig.canvas.textEditor();
    ASSERT_TRUE(field->isVisible());
    field->setText(QStringLiteral("Label"));
    for (const int key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // Qt asks the focused widget first whether it wants the key, before any shortcut sees it.
        QKeyEvent ask(QEvent::ShortcutOverride, key, Qt::NoModifier);
        ask.ignore();
        QApplication::sendEvent(field, &ask);
        EXPECT_TRUE(ask.isAccepted());
    }
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(field, &tab);
    EXPECT_FALSE(field->isVisible());
    ASSERT_EQ(rig.store.annotations().count(), 1u);
    EXPECT_EQ(rig.store.annotations().all().front().body.as<TextBody>()->text, QStringLiteral("Label"));
    EXPECT_TRUE(rig.clipboard.texts.empty());
    EXPECT_TRUE(rig.messages.empty());
}

TEST(CanvasView, ANewTextAbandonedWithEscapeLeavesNothingBehind) {
    Rig rig;
    rig.tools.setTool(EditorTool::draw(AnnotationKind::text));
    rig.click(rig.at(30, 30));
    ASSERT_TRUE(rig.canvas.textEditor()->isVisible());
    ASSERT_EQ(rig.store.annotations().count(), 1u);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.canvas.textEditor(), &escape);
    EXPECT_EQ(rig.store.annotations().count(), 0u);
    EXPECT_EQ(rig.tools.tool(), EditorTool::select());
}

// A window closed while a text is typed: the field loses the keyboard as the canvas goes, and the edit
// must not reach back into the canvas being taken apart.
TEST(CanvasView, ACanvasTakenDownWhileATextIsTypedGoesQuietly) {
    auto rig = std::make_unique<Rig>();
    rig->tools.setTool(EditorTool::draw(AnnotationKind::text));
    rig->click(rig->at(30, 30));
    rig->type(QStringLiteral("typed"));
    ASSERT_TRUE(rig->canvas.textEditor()->hasFocus());
    rig.reset();
}

} // namespace
} // namespace kp
