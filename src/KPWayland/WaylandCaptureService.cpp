/*
 * Turns a capture request into an image with its provenance. A request for a given window fails at
 * once, and one for the active window returns the picture chosen in the portal's dialog uncut.
 * Fullscreen and area requests are each reduced to a display and a rectangle in points, then share
 * one path: the size in pixels, the place in the compositor's layout, a picture from `frames_` or
 * else the portal, and the cut. An application-wide event filter runs beside this and supplies the
 * screen for fullscreen requests that name no display.
 */
#include "KPWayland/WaylandCaptureService.h"

#include "KPWayland/WaylandScreens.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace kp {

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(x + 0.5)
// alone would give -2.
double roundAway(double x) {
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

// Whole points first, then pixels: 100.4 x 50.5 points at 2x are 200 x 102 pixels.
int pixelLength(double points, double scale) {
    // The inner rounding matters: 100.4 points at 2x, rounded only at the end, would be 201 pixels
    // instead of 200.
    return static_cast<int>(roundAway(roundAway(points) * scale));
}

} // namespace

WaylandCaptureService::WaylandCaptureService(std::shared_ptr<ScreenshotPortal> portal,
                                             std::shared_ptr<DesktopFrames> frames)
    : portal_(std::move(portal)), frames_(std::move(frames)),
      pointerWatch_(std::make_unique<PointerWatch>()) {
    // On the application object the filter sees events bound for the windows. Without an
    // application it is not installed, `lastScreen` stays null and fullscreen requests fall back
    // to the primary display.
    if (auto* application = QCoreApplication::instance())
        application->installEventFilter(pointerWatch_.get());
}

WaylandCaptureService::~WaylandCaptureService() {
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(pointerWatch_.get());
}

bool WaylandCaptureService::PointerWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Enter:
        // Widgets and other objects receive these events too, hence the cast. `lastScreen` is a
        // QPointer, so it turns null by itself when its screen is destroyed.
        if (auto* window = qobject_cast<QWindow*>(watched); window && window->screen())
            lastScreen = window->screen();
        break;
    default:
        break;
    }
    // False lets the event go on to its receiver; the filter only watches.
    return false;
}

Task<CaptureOutcome> WaylandCaptureService::capture(CaptureRequest request) {
    if (std::holds_alternative<WindowCapture>(request.mode))
        co_return std::unexpected(CaptureError::windowNotFound());
    if (std::holds_alternative<ActiveWindowCapture>(request.mode)) {
        // Wayland names no active window: where the desktop's dialog offers one, the user picks it there.
        if (!portal_->offersWindowChoice()) co_return std::unexpected(CaptureError::windowNotFound());
        auto choosing = portal_->chosenImage();
        auto chosen = co_await choosing;
        if (!chosen) co_return std::unexpected(chosen.error());
        QScreen* primary = QGuiApplication::primaryScreen();
        const PixelScale scale(primary ? primary->devicePixelRatio() : 1.0);
        // The dialog tells neither the rectangle nor the display, so both stay empty here, and the
        // primary screen's scale stands for the picture's.
        co_return CaptureResult(RasterImage(std::move(*chosen), scale),
                                CaptureProvenance(QDateTime::currentDateTime(), std::nullopt, scale,
                                                  WaylandScreens::currentTopology().displays(), std::nullopt,
                                                  false));
    }
    const DisplayTopology topology = WaylandScreens::currentTopology();
    if (topology.displays().empty()) co_return std::unexpected(CaptureError::noDisplaysAvailable());

    std::optional<DisplaySnapshot> display;
    ScreenRect rect;
    bool mixed = false;
    if (auto* fullscreen = std::get_if<FullscreenCapture>(&request.mode)) {
        // Without a display named, the one under the pointer as far as a window of ours saw it.
        if (fullscreen->displayID)
            display = topology.display(*fullscreen->displayID);
        else if (QScreen* seen = pointerWatch_->lastScreen)
            display = topology.display(WaylandScreens::displayID(seen));
        // Only a request without a display falls back to the primary one, also when the screen
        // last seen is not in the topology. A named display that is not found stays an error.
        if (!display && !fullscreen->displayID) display = topology.primary();
        if (!display)
            co_return std::unexpected(CaptureError::displayNotFound(fullscreen->displayID.value_or(0)));
        rect = display->frame();
    } else {
        rect = std::get<AreaCapture>(request.mode).rect;
        // Negated comparisons refuse NaN as well as zero and negative lengths.
        if (!(rect.width() > 0.0) || !(rect.height() > 0.0))
            co_return std::unexpected(CaptureError::emptyRegion());
        // One display's scale applies to the whole shot, even where the area spans several;
        // `mixed` records that their scales differ.
        display = topology.dominantDisplay(rect);
        mixed = topology.spansMixedScales(rect);
        if (!display) co_return std::unexpected(CaptureError::noDisplaysAvailable());
    }
    QScreen* screen = WaylandScreens::screen(display->displayID());
    if (!screen) co_return std::unexpected(CaptureError::displayNotFound(display->displayID()));
    const double scale = display->scale().value();
    const QSize pixels(pixelLength(rect.width().value, scale), pixelLength(rect.height().value, scale));
    // The lower bound is not covered by the test for an empty area: 0.3 points is above zero but
    // rounds to 0 pixels.
    if (pixels.width() < 1 || pixels.height() < 1 || pixels.width() > 32767 || pixels.height() > 32767)
        co_return std::unexpected(
            CaptureError::captureFailed(QStringLiteral("The region is too large to capture.")));

    // From the display's own points to the compositor's layout, where the pictures lie.
    const double perPoint = WaylandScreens::layoutUnitsPerPoint(screen);
    // Only the offset within the display is scaled, as the two systems may place the display
    // differently. With 2 units per point, a frame at x 100, a geometry at x 200 and an area at x
    // 150, the result is 200 + 50 * 2 = 300.
    const QRectF logical(
        screen->geometry().x() + (rect.minX().value - display->frame().minX().value) * perPoint,
        screen->geometry().y() + (rect.minY().value - display->frame().minY().value) * perPoint,
        rect.width().value * perPoint, rect.height().value * perPoint);
    std::optional<DesktopFrames::Picture> picture;
    if (frames_) {
        auto framing = frames_->picture(logical);
        picture = co_await framing;
    }
    // Reached without a frame source or when it had no picture. The portal's image covers the
    // whole desktop, so its bounds are those of the desktop; its errors, a refusal included, go to
    // the caller unchanged.
    if (!picture) {
        auto taking = portal_->desktopImage();
        auto desktop = co_await taking;
        if (!desktop) co_return std::unexpected(desktop.error());
        picture = DesktopFrames::Picture{std::move(*desktop), WaylandScreens::desktopBounds()};
    }
    QImage shot = WaylandScreens::cut(picture->image, picture->bounds, logical, pixels);
    if (shot.isNull())
        co_return std::unexpected(
            CaptureError::captureFailed(QStringLiteral("The screenshot could not be cut.")));
    const PixelScale pixelScale(scale);
    co_return CaptureResult(RasterImage(std::move(shot), pixelScale),
                            CaptureProvenance(QDateTime::currentDateTime(), rect, pixelScale,
                                              topology.displays(), display->displayID(), mixed));
}

} // namespace kp
