#include "KPCaptureUI/AreaSelectionController.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

namespace kp {

namespace {

// The pointer in the points of the screen at `area`, when it is on that screen. Screens touch edge to
// edge: the right and bottom edges belong to the neighbour.
std::optional<QPointF> pointerOn(const QRect& area, const std::optional<QPointF>& pointer) {
    if (!pointer) return std::nullopt;
    const QPointF p = *pointer - QPointF(area.topLeft());
    if (p.x() < 0 || p.y() < 0 || p.x() >= area.width() || p.y() >= area.height()) return std::nullopt;
    return p;
}

} // namespace

AreaSelectionController::AreaSelectionController(CaptureService& captureService, DesktopScreens& screens)
    : captureService_(captureService), screens_(screens),
      self_(std::make_shared<AreaSelectionController*>(this)) {}

AreaSelectionController::~AreaSelectionController() {
    // A caller still waiting gets its answer rather than waiting for good.
    if (continuation_) finish(std::nullopt, std::nullopt);
    for (const auto& window : std::exchange(windows_, {}))
        if (window) window->dismiss();
}

std::vector<SelectionOverlayWindow*> AreaSelectionController::windows() const {
    std::vector<SelectionOverlayWindow*> result;
    for (const auto& w : windows_)
        if (w) result.push_back(w.data());
    return result;
}

Task<AreaSelectionController::Outcome> AreaSelectionController::selectRegion() {
    using Result = std::optional<Selection>;
    // Two selections at once would fight over the screens and the keyboard; the later request yields nothing.
    if (busy_) co_return Result{};
    busy_ = true;

    topology_ = screens_.currentTopology();
    if (topology_.displays().empty()) {
        busy_ = false;
        co_return std::unexpected(CaptureError::noDisplaysAvailable());
    }
    frozen_.clear();
    const std::weak_ptr<AreaSelectionController*> alive = self_;
    const std::vector<DisplaySnapshot> displays = topology_.displays();
    for (const DisplaySnapshot& display : displays) {
        // Calls are made apart from their co_await: GCC 12 may destroy the temporaries of a co_await
        // expression twice.
        auto capturing = captureService_.capture(
            CaptureRequest{FullscreenCapture{display.displayID()}, CursorPolicy::exclude});
        CaptureOutcome shot = co_await capturing;
        if (alive.expired()) co_return Result{};
        if (!shot) {
            busy_ = false;
            co_return std::unexpected(shot.error());
        }
        frozen_.insert_or_assign(display.displayID(), std::move(*shot));
    }

    // The controller may be gone once this resumes (its destructor cancels), so nothing after it touches it.
    Result selection = co_await withContinuation<Result>([this](Resumer<Result> resumer) {
        continuation_ = std::move(resumer);
        presentOverlays();
    });
    co_return selection;
}

void AreaSelectionController::presentOverlays() {
    const std::weak_ptr<AreaSelectionController*> weak = self_;
    // Read once, as the overlays appear: until the pointer moves, no event says where it is.
    const std::optional<QPointF> pointer = screens_.pointerPosition();
    for (const DisplaySnapshot& display : topology_.displays()) {
        const auto screen = screens_.screen(display);
        const auto frozen = frozen_.find(display.displayID());
        if (!screen || frozen == frozen_.end()) continue;

        auto* window = new SelectionOverlayWindow(*screen, display, frozen->second.image());
        SelectionOverlayWindow* raw = window;
        window->onCommit = [weak, display](ImageRect r) {
            if (auto self = weak.lock()) (*self)->finish(r, display);
        };
        window->onCancel = [weak] {
            if (auto self = weak.lock()) (*self)->finish(std::nullopt, std::nullopt);
        };
        window->onCursorMoved = [weak, raw] {
            auto self = weak.lock();
            if (!self) return;
            for (const auto& other : (*self)->windows_) {
                if (!other || other == raw) continue;
                other->overlayView()->forgetSelection();
                other->overlayView()->setPointer(std::nullopt);
            }
        };
        raw->overlayView()->setPointer(pointerOn(screen->geometry, pointer));
        windows_.emplace_back(window);
        raw->present(false);
        // The frozen picture shows as the window maps; the first paint adds the crosshair and the loupe.
        screens_.showDimmedAhead(*raw, frozen->second.image(), SelectionOverlayView::dimming().alpha());
    }
    if (windows_.empty()) {
        finish(std::nullopt, std::nullopt);
        return;
    }
    windows_.front()->present(true);
}

void AreaSelectionController::finish(std::optional<ImageRect> localRect,
                                     std::optional<DisplaySnapshot> snapshot) {
    for (const auto& window : std::exchange(windows_, {}))
        if (window) window->dismiss();

    std::optional<Selection> selection;
    if (localRect && snapshot) {
        const auto frozen = frozen_.find(snapshot->displayID());
        // A drag that went past the display's edge keeps only the part on this display, so that the rectangle
        // and the image describe the same pixels.
        const ScreenRect& frame = snapshot->frame();
        const ImageRect r =
            localRect->intersection(ImageRect(0, 0, frame.width().value, frame.height().value));
        if (frozen != frozen_.end() && r.width() > 0.0 && r.height() > 0.0) {
            const RasterImage& image = frozen->second.image();
            const PixelScale k = image.pixelScale();
            const double s = k.value();
            auto crop = image.cropped(
                ImageRect(r.minX().value * s, r.minY().value * s, r.width().value * s, r.height().value * s));
            if (crop) {
                selection.emplace(ScreenRect(r.minX().value + frame.minX().value,
                                             r.minY().value + frame.minY().value, r.width().value,
                                             r.height().value),
                                  std::move(*crop), snapshot->displayID(), k);
            }
        }
    }
    frozen_.clear();
    busy_ = false;
    if (auto continuation = std::exchange(continuation_, std::nullopt))
        continuation->resume(std::move(selection));
}

namespace SelectionOverlayProbe {

bool canConstruct() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    QImage bitmap(8, 8, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) return false;
    bitmap.fill(Qt::transparent);
    const QRect geometry = screen->geometry();
    const DisplaySnapshot snapshot(0, std::nullopt, ScreenRect(QRectF(geometry)),
                                   PixelScale(screen->devicePixelRatio()), false, std::nullopt);
    // Built and never shown.
    SelectionOverlayWindow window(OverlayScreen{screen, geometry}, snapshot,
                                  RasterImage(std::move(bitmap), PixelScale(1)));
    return window.overlayView() != nullptr;
}

} // namespace SelectionOverlayProbe

} // namespace kp
