#pragma once
// Lets the user pick a rectangle anywhere on the screens. Every display is frozen first (one capture each,
// without the pointer); each is then covered by an overlay showing its frozen picture, and the rectangle
// dragged on one of them is cut from that display's frozen picture. What the user saw is what is delivered:
// no second capture is taken.

#include "KPCapture/CaptureError.h"
#include "KPCapture/CaptureResult.h"
#include "KPCapture/CaptureService.h"
#include "KPCapture/DesktopScreens.h"
#include "KPCaptureUI/SelectionOverlayWindow.h"
#include "KPGeometry/DisplayTopology.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/PixelScale.h"
#include "KPGeometry/ScreenRect.h"
#include "KPImaging/RasterImage.h"
#include "KPPlatform/Task.h"

#include <QPointer>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kp {

class AreaSelectionController final {
public:
    // The chosen area.
    class Selection {
    public:
        Selection(ScreenRect rect, RasterImage image, std::uint32_t displayID, PixelScale pixelScale)
            : rect_(rect), image_(std::move(image)), displayID_(displayID), pixelScale_(pixelScale) {}
        // Global screen points, y downward; always inside the display it was drawn on.
        [[nodiscard]] const ScreenRect& rect() const { return rect_; }
        // The crop of that display's frozen picture.
        [[nodiscard]] const RasterImage& image() const { return image_; }
        [[nodiscard]] std::uint32_t displayID() const { return displayID_; }
        [[nodiscard]] PixelScale pixelScale() const { return pixelScale_; }

    private:
        ScreenRect rect_;
        RasterImage image_;
        std::uint32_t displayID_;
        PixelScale pixelScale_;
    };
    using Outcome = std::expected<std::optional<Selection>, CaptureError>;

    // Both must outlive the controller.
    AreaSelectionController(CaptureService& captureService, DesktopScreens& screens);
    // A selection still showing ends as cancelled.
    ~AreaSelectionController();
    AreaSelectionController(const AreaSelectionController&) = delete;
    AreaSelectionController& operator=(const AreaSelectionController&) = delete;

    // No selection (cancelled, nothing to show an overlay on, an empty crop, or another selection already
    // running) or the selection; fails with noDisplaysAvailable or the error of a frozen capture.
    Task<Outcome> selectRegion();

    // The overlays on screen; empty when idle.
    [[nodiscard]] std::vector<SelectionOverlayWindow*> windows() const;
    [[nodiscard]] bool isBusy() const { return busy_; }

private:
    void presentOverlays();
    void finish(std::optional<ImageRect> localRect, std::optional<DisplaySnapshot> snapshot);

    // Each overlay deletes itself once dismissed.
    std::vector<QPointer<SelectionOverlayWindow>> windows_;
    std::optional<Resumer<std::optional<Selection>>> continuation_;
    std::map<std::uint32_t, CaptureResult> frozen_;
    DisplayTopology topology_ = DisplayTopology::empty;
    CaptureService& captureService_;
    DesktopScreens& screens_;
    // From the start of a selection to its end, freezing included.
    bool busy_ = false;
    // The overlays' callbacks hold this weakly, so that none reaches a controller that is gone.
    std::shared_ptr<AreaSelectionController*> self_;
};

// For the diagnostics report: whether an overlay can be built on this desktop at all.
namespace SelectionOverlayProbe {
[[nodiscard]] bool canConstruct();
} // namespace SelectionOverlayProbe

} // namespace kp
