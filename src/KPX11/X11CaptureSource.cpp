/*
 * Answers the capture service's questions about displays, windows and pixels from the running X
 * session. Methods that need the session look it up on each call and give an empty result or
 * permissionDenied when there is none. Window and shot positions are root-window pixels;
 * shareableWindows() also converts them to points, using the layout that placedDisplays()
 * collects. screenshot() and wallpaper() share one reader, created by whichever runs first.
 */
#include "KPX11/X11CaptureSource.h"

#include "KPX11/DesktopBridge.h"
#include "KPX11/X11Cursor.h"
#include "KPX11/X11Windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace kp {

X11CaptureSource::X11CaptureSource() = default;
X11CaptureSource::~X11CaptureSource() = default;

namespace {

// Displays in topology order (primary first) with their frames in points and pixels.
struct PlacedDisplay {
    ShareableDisplay shareable;
    QRect native;
    ScreenRect frame;
};

std::vector<PlacedDisplay> placedDisplays() {
    const DesktopLayout layout = DesktopBridge::currentLayout();
    std::vector<PlacedDisplay> placed;
    for (const DisplaySnapshot& d : layout.topology.displays()) {
        auto native = layout.nativeGeometry(d.displayID());
        // A display without a native geometry is left out, so it is neither offered for capture
        // nor considered when windows are assigned to displays.
        if (!native) continue;
        placed.push_back(
            {{d.displayID(), d.frame().size, native->topLeft(), d.scale().value()}, *native, d.frame()});
    }
    return placed;
}

} // namespace

Task<std::expected<std::vector<ShareableDisplay>, CaptureError>> X11CaptureSource::shareableDisplays() {
    // No X11 display (a Wayland session, or Qt on another platform): nothing may be read.
    if (!X11Session::fromApplication()) co_return std::unexpected(CaptureError::permissionDenied());
    std::vector<ShareableDisplay> displays;
    for (const auto& p : placedDisplays())
        displays.push_back(p.shareable);
    co_return displays;
}

std::vector<ShareableWindow> X11CaptureSource::shareableWindows() {
    auto session = X11Session::fromApplication();
    if (!session) return {};
    const auto placed = placedDisplays();
    std::vector<ShareableWindow> windows;
    for (const X11WindowInfo& w : X11Windows::onScreen(*session)) {
        // A window's points are those of the display holding most of it.
        const PlacedDisplay* best = nullptr;
        // Starting at zero with a strict comparison means a display that shares no pixel with the
        // window cannot win, and on a tie the earlier display stays, the primary one before the
        // others. The area is multiplied in 64 bits so that large sizes do not overflow.
        qint64 bestArea = 0;
        for (const auto& p : placed) {
            const QRect shared = p.native.intersected(w.frame);
            const qint64 area = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
            if (area > bestArea) {
                best = &p;
                bestArea = area;
            }
        }
        if (!best) continue; // entirely off screen
        const double s = best->shareable.pointPixelScale;
        const QPoint offset = w.frame.topLeft() - best->native.topLeft();
        // Pixels are measured from the display's corner, scaled and added to its corner in points.
        // For a display at pixel 2560 and point 1280 with scale 2, a window at pixel 2760 is 200
        // pixels in, which is 100 points, so its frame starts at 1380.
        const ScreenRect frame(best->frame.minX().value + offset.x() / s,
                               best->frame.minY().value + offset.y() / s, w.frame.width() / s,
                               w.frame.height() / s);
        windows.push_back({w.id, frame, w.frame.topLeft(), s});
    }
    return windows;
}

DisplayTopology X11CaptureSource::topology() {
    return DesktopBridge::currentTopology();
}

ScreenPoint X11CaptureSource::mouseLocation(const DisplayTopology& topology) {
    return DesktopBridge::mouseLocation(topology);
}

std::vector<WindowListEntry> X11CaptureSource::windowList() {
    auto session = X11Session::fromApplication();
    if (!session) return {};
    std::vector<xcb_window_t> order = X11Windows::frontToBack(*session);
    // The window the window manager calls active leads, then the rest front to back.
    if (auto active = X11Windows::activeWindow(*session)) {
        // Erased first so that the window is not listed twice; it is put in front even if the
        // stacking order did not contain it.
        std::erase(order, *active);
        order.insert(order.begin(), *active);
    }
    std::vector<WindowListEntry> entries;
    for (const auto& info : X11Windows::describeAll(*session, order)) {
        // Windows that could not be described are skipped.
        if (info) entries.push_back({info->id, info->isOrdinary, info->pid});
    }
    return entries;
}

std::uint32_t X11CaptureSource::ownProcessID() {
    return static_cast<std::uint32_t>(QCoreApplication::applicationPid());
}

Task<std::expected<QImage, CaptureError>> X11CaptureSource::screenshot(ScreenshotRequest request) {
    auto session = X11Session::fromApplication();
    if (!session) co_return std::unexpected(CaptureError::permissionDenied());
    if (!reader_) reader_ = std::make_unique<X11ScreenReader>(*session);
    const QRect area(request.nativeOrigin, request.size);
    // A pointer drawn in afterwards changes rows whose gray levels would already be made.
    auto image = reader_->read(area, request.showsCursor ? nullptr : request.grayRows);
    if (!image) co_return std::unexpected(CaptureError::captureFailed(image.error().message()));
    if (request.showsCursor) {
        // A missing sprite is no error: the shot is then returned without a pointer.
        if (auto sprite = currentCursor(*session)) compositeCursor(*image, area.topLeft(), *sprite);
    }
    co_return std::move(*image);
}

std::optional<QImage> X11CaptureSource::wallpaper(QRect nativeRect) {
    auto session = X11Session::fromApplication();
    if (!session) return std::nullopt;
    if (!reader_) reader_ = std::make_unique<X11ScreenReader>(*session);
    auto image = reader_->readWallpaper(nativeRect);
    // The reason for the failure is dropped here; the caller only learns that there is no
    // wallpaper.
    if (!image) return std::nullopt;
    return std::move(*image);
}

} // namespace kp
