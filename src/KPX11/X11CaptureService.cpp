/*
 * Turns a capture request into a rectangle of screen pixels, has the source read it and wraps the
 * image with its provenance. capture() fetches the displays and the topology once, then hands them
 * to the helper for a display, an area or a window. Each helper checks the scale, rounds the size,
 * refuses sizes that cannot be read and ends in resultOf(). A failure at any step ends the
 * coroutine with an error in place of an image.
 */
#include "KPX11/X11CaptureService.h"

#include "KPX11/X11CaptureSource.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kp {

namespace {

// Halves go away from zero.
int nearest(double x) {
    return static_cast<int>(detail::roundHalfAwayFromZero(x));
}

std::expected<PixelScale, CaptureError> scaleOf(double pointPixelScale) {
    // The negated comparison also catches NaN, for which every comparison is false; infinity needs
    // the second test.
    if (!(pointPixelScale > 0) || !std::isfinite(pointPixelScale)) {
        return std::unexpected(
            CaptureError::captureFailed(QStringLiteral("The display reports no pixel scale.")));
    }
    return PixelScale(pointPixelScale);
}

// Whole points first, then pixels: 100.4 x 50.5 points at 2x are 200 x 102 pixels.
double pixelLength(double points, double scale) {
    // Rounding only once, after scaling, would turn the 50.5 points of the example into 101 pixels
    // instead of 102.
    return detail::roundHalfAwayFromZero(detail::roundHalfAwayFromZero(points) * scale);
}

// X11 requests carry 16-bit sizes, and no screen is larger: anything beyond is refused before reading.
std::optional<CaptureError> unreadable(double width, double height) {
    // The casts to int in the callers rely on this check. It also stops sizes that round to
    // nothing: an area 0.4 points wide is not empty to captureArea(), but comes out as 0 pixels
    // and is refused here.
    if (width >= 1 && height >= 1 && width <= 32767 && height <= 32767) return std::nullopt;
    return CaptureError::captureFailed(QStringLiteral("The region is too large to capture."));
}

CaptureOutcome resultOf(std::expected<QImage, CaptureError> shot, std::optional<ScreenRect> sourceRect,
                        PixelScale scale, const DisplayTopology& topology,
                        std::optional<std::uint32_t> sourceDisplayID, bool mixed) {
    // The error must be handed on before the image is touched, since an expected without a value
    // may not be dereferenced. The time below is taken once the pixels are in hand, so it marks
    // the end of the shot, not the request.
    if (!shot) return std::unexpected(shot.error());
    return CaptureResult(RasterImage(std::move(*shot), scale),
                         CaptureProvenance(QDateTime::currentDateTime(), sourceRect, scale,
                                           topology.displays(), sourceDisplayID, mixed));
}

// The result points into the caller's vector, so it holds only while that vector lives unchanged.
// Null means that no display has this id.
const ShareableDisplay* shareableDisplay(const std::vector<ShareableDisplay>& displays, std::uint32_t id) {
    auto it = std::find_if(displays.begin(), displays.end(),
                           [&](const ShareableDisplay& d) { return d.displayID == id; });
    return it == displays.end() ? nullptr : &*it;
}

const ShareableWindow* shareableWindow(const std::vector<ShareableWindow>& windows, std::uint32_t id) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const ShareableWindow& w) { return w.windowID == id; });
    return it == windows.end() ? nullptr : &*it;
}

} // namespace

X11CaptureService::X11CaptureService() : X11CaptureService(std::make_unique<X11CaptureSource>()) {}

X11CaptureService::X11CaptureService(std::unique_ptr<CaptureSource> source) : source_(std::move(source)) {}

X11CaptureService::~X11CaptureService() = default;

Task<CaptureOutcome> X11CaptureService::capture(CaptureRequest request) {
    auto displays = co_await source_->shareableDisplays();
    if (!displays) co_return std::unexpected(displays.error());
    const DisplayTopology topology = source_->topology();

    if (auto* fullscreen = std::get_if<FullscreenCapture>(&request.mode)) {
        // The helpers take the displays and the topology by reference. Both live in this
        // coroutine's frame, which stays alive while it awaits the helper.
        auto capturing =
            captureDisplay(fullscreen->displayID, *displays, topology, request.cursor, request.grayRows);
        co_return co_await capturing;
    }
    if (auto* area = std::get_if<AreaCapture>(&request.mode)) {
        auto capturing = captureArea(area->rect, *displays, topology, request.cursor, request.grayRows);
        co_return co_await capturing;
    }
    const Windows windows = source_->shareableWindows();
    std::optional<ShareableWindow> window;
    if (auto* byID = std::get_if<WindowCapture>(&request.mode)) {
        // An id that is not in the list leaves the window empty and ends in windowNotFound below;
        // the frontmost window is not used as a substitute.
        if (auto* w = shareableWindow(windows, byID->id)) window = *w;
    } else {
        window = frontmostWindow(windows);
    }
    if (!window) co_return std::unexpected(CaptureError::windowNotFound());
    // The request's gray rows are not passed on: only display and area shots hand them to the
    // source.
    co_return co_await captureWindow(*window, topology, *displays, request.backdrop);
}

Task<CaptureOutcome> X11CaptureService::captureDisplay(std::optional<std::uint32_t> displayID,
                                                       const Displays& displays,
                                                       const DisplayTopology& topology, CursorPolicy cursor,
                                                       CaptureGrayRows* grayRows) {
    if (displays.empty()) co_return std::unexpected(CaptureError::noDisplaysAvailable());
    const ShareableDisplay* display = nullptr;
    // A display asked for by id must exist, and no other one stands in for it.
    if (displayID) {
        display = shareableDisplay(displays, *displayID);
        if (!display) co_return std::unexpected(CaptureError::displayNotFound(*displayID));
    } else {
        // Without an id the display under the pointer is taken, then the primary one, then the
        // first in the list. The last step also covers a display that the topology knows but the
        // source does not offer; front() is valid because an empty list was refused above.
        auto underPointer = topology.display(source_->mouseLocation(topology));
        if (!underPointer) underPointer = topology.primary();
        if (underPointer) display = shareableDisplay(displays, underPointer->displayID());
        if (!display) display = &displays.front();
    }

    auto scale = scaleOf(display->pointPixelScale);
    if (!scale) co_return std::unexpected(scale.error());
    // Rounded once, unlike pixelLength(), so that a display whose size in points is fractional
    // keeps its true pixel size. 1706.67 points at 1.5x give 2560 pixels; rounding the points
    // first would give 1707 and then 2561.
    const double width = detail::roundHalfAwayFromZero(display->size.width.value * scale->value());
    const double height = detail::roundHalfAwayFromZero(display->size.height.value * scale->value());
    if (auto e = unreadable(width, height)) co_return std::unexpected(*e);

    const std::uint32_t id = display->displayID;
    const QPoint origin = display->nativeOrigin;
    // Made apart from the co_await: GCC 12 may destroy the temporaries of a co_await expression twice.
    ScreenshotRequest shooting{origin, QSize(static_cast<int>(width), static_cast<int>(height)),
                               cursor == CursorPolicy::include, grayRows};
    auto reading = source_->screenshot(std::move(shooting));
    auto shot = co_await reading;
    std::optional<ScreenRect> frame;
    // If the topology does not know the display, the shot is still returned, only without a source
    // rectangle.
    if (auto snapshot = topology.display(id)) frame = snapshot->frame();
    co_return resultOf(std::move(shot), frame, *scale, topology, id, false);
}

Task<CaptureOutcome> X11CaptureService::captureArea(ScreenRect rect, const Displays& displays,
                                                    const DisplayTopology& topology, CursorPolicy cursor,
                                                    CaptureGrayRows* grayRows) {
    if (!(rect.width() > 0.0) || !(rect.height() > 0.0))
        co_return std::unexpected(CaptureError::emptyRegion());
    // The dominant display sets one scale for the whole rectangle, even where it reaches onto a
    // display with another scale. The mixed flag changes nothing in the reading and is only
    // recorded in the result.
    const auto dominant = topology.dominantDisplay(rect);
    const bool mixed = topology.spansMixedScales(rect);
    if (!dominant) co_return std::unexpected(CaptureError::noDisplaysAvailable());
    const ShareableDisplay* display = shareableDisplay(displays, dominant->displayID());
    if (!display) co_return std::unexpected(CaptureError::noDisplaysAvailable());

    auto scale = scaleOf(display->pointPixelScale);
    if (!scale) co_return std::unexpected(scale.error());
    const double s = scale->value();
    const double width = pixelLength(rect.width().value, s);
    const double height = pixelLength(rect.height().value, s);
    if (auto e = unreadable(width, height)) co_return std::unexpected(*e);

    // The unrounded rectangle in the display's own top-left point space; not clipped to the display.
    const double localX = rect.minX().value - dominant->frame().minX().value;
    const double localY = rect.minY().value - dominant->frame().minY().value;
    // The offset is rounded once, after scaling. With a native origin of x = 1920 and a scale of
    // 1.5, a local x of 10.5 points gives 15.75, so the shot starts at pixel 1936. A rectangle
    // that begins left of or above the display gives a negative offset.
    const QPoint origin = display->nativeOrigin + QPoint(nearest(localX * s), nearest(localY * s));
    const std::uint32_t id = display->displayID;
    ScreenshotRequest shooting{origin, QSize(static_cast<int>(width), static_cast<int>(height)),
                               cursor == CursorPolicy::include, grayRows};
    auto reading = source_->screenshot(std::move(shooting));
    auto shot = co_await reading;
    co_return resultOf(std::move(shot), rect, *scale, topology, id, mixed);
}

Task<CaptureOutcome> X11CaptureService::captureWindow(ShareableWindow window, const DisplayTopology& topology,
                                                      const Displays& displays, WindowBackdrop backdrop) {
    auto scale = scaleOf(window.pointPixelScale);
    if (!scale) co_return std::unexpected(scale.error());
    const double s = scale->value();
    const double width = pixelLength(window.frame.width().value, s);
    const double height = pixelLength(window.frame.height().value, s);
    if (auto e = unreadable(width, height)) co_return std::unexpected(*e);

    // A window shot never shows the pointer, whatever the request says.
    auto shot = co_await source_->screenshot(
        {window.nativeOrigin, QSize(static_cast<int>(width), static_cast<int>(height)), false});
    // Testing the shot first keeps a failed one from being dereferenced below; its error then
    // passes through resultOf().
    if (shot && backdrop.kind != WindowBackdrop::Kind::asCaptured) {
        // The parts of the window's rectangle that no display shows.
        std::vector<QRect> visible;
        for (const ShareableDisplay& d : displays) {
            const double ds = d.pointPixelScale;
            // These rectangles are in native pixels, the same space as the window's native origin,
            // so each display uses its own scale here and not the window's.
            visible.emplace_back(d.nativeOrigin,
                                 QSize(nearest(d.size.width.value * ds), nearest(d.size.height.value * ds)));
        }
        std::optional<QImage> wallpaper;
        // Asked for with the size of the image actually read, so that both cover the same pixels.
        // If the wallpaper cannot be read, the backdrop is still applied, with an empty optional.
        if (backdrop.kind == WindowBackdrop::Kind::wallpaper)
            wallpaper = source_->wallpaper(QRect(window.nativeOrigin, shot->size()));
        backdrop.apply(*shot, window.nativeOrigin, visible, wallpaper);
    }
    std::optional<std::uint32_t> displayID;
    // A window that has no dominant display is still returned, without a display id.
    if (auto dominant = topology.dominantDisplay(window.frame)) displayID = dominant->displayID();
    co_return resultOf(std::move(shot), window.frame, *scale, topology, displayID, false);
}

std::optional<ShareableWindow> X11CaptureService::frontmostWindow(const Windows& windows) {
    const std::uint32_t self = source_->ownProcessID();
    for (const WindowListEntry& entry : source_->windowList()) {
        if (!entry.isOrdinary || entry.windowID == 0) continue;
        // Many X clients never set _NET_WM_PID; such a window cannot be ours (Qt always sets it).
        if (entry.ownerPID && *entry.ownerPID == self) continue;
        // An entry that is not among the shareable windows is passed over and the search goes on,
        // so the result is the first window in list order that can really be shot.
        if (auto* w = shareableWindow(windows, entry.windowID)) return *w;
    }
    return std::nullopt;
}

} // namespace kp
