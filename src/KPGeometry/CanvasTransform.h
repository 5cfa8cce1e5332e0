#pragma once

#include "KPGeometry/CanvasPoint.h"
#include "KPGeometry/CanvasRect.h"
#include "KPGeometry/CanvasSize.h"
#include "KPGeometry/GeometryUnits.h"
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"

#include <QTransform>

#include <array>

namespace kp {

// Maps image space onto the editor's canvas for one zoom and scroll position. `zoom` is device pixels
// per image pixel (1 shows one image pixel per device pixel whatever the display's scale), so the
// canvas has k = zoom ÷ backingScale view points per image pixel.
class CanvasTransform {
public:
    struct ZoomRange {
        double lowerBound;
        double upperBound;
    };
    static constexpr ZoomRange zoomRange{0.05, 32.0};
    // The levels zoom in and zoom out step through, ascending.
    static constexpr std::array<double, 17> zoomStops{0.05,      0.0625, 0.125, 0.25, 1.0 / 3.0, 0.5,
                                                      2.0 / 3.0, 1.0,    2.0,   3.0,  4.0,       6.0,
                                                      8.0,       12.0,   16.0,  24.0, 32.0};

    constexpr CanvasTransform() noexcept = default;
    // The zoom is clamped into zoomRange; a NaN passes through unchanged.
    constexpr CanvasTransform(double zoom, ImagePoint imageOrigin, PixelScale backingScale) noexcept
        : zoom_(clampedZoom(zoom)), imageOrigin_(imageOrigin), backingScale_(backingScale) {}

    [[nodiscard]] static constexpr CanvasTransform identity(PixelScale backingScale) noexcept {
        return {1.0, ImagePoint::zero, backingScale};
    }

    [[nodiscard]] constexpr double zoom() const noexcept { return zoom_; }
    // The image point at the canvas origin.
    [[nodiscard]] constexpr ImagePoint imageOrigin() const noexcept { return imageOrigin_; }
    // Device pixels per view point of the window showing the canvas.
    [[nodiscard]] constexpr PixelScale backingScale() const noexcept { return backingScale_; }

    [[nodiscard]] constexpr ViewPt toCanvas(ImagePx l) const noexcept { return l.value * k(); }
    [[nodiscard]] constexpr ImagePx toImage(ViewPt l) const noexcept { return l.value / k(); }
    [[nodiscard]] constexpr CanvasPoint toCanvas(ImagePoint p) const noexcept {
        return {(p.x - imageOrigin_.x).value * k(), (p.y - imageOrigin_.y).value * k()};
    }
    [[nodiscard]] constexpr ImagePoint toImage(CanvasPoint c) const noexcept {
        return {imageOrigin_.x + c.x.value / k(), imageOrigin_.y + c.y.value / k()};
    }
    [[nodiscard]] constexpr CanvasRect toCanvas(const ImageRect& r) const noexcept {
        const double k = this->k();
        return {(r.origin.x - imageOrigin_.x).value * k, (r.origin.y - imageOrigin_.y).value * k,
                r.size.width.value * k, r.size.height.value * k};
    }
    [[nodiscard]] constexpr ImageRect toImage(const CanvasRect& r) const noexcept {
        const double k = this->k();
        return {r.origin.x.value / k + imageOrigin_.x.value, r.origin.y.value / k + imageOrigin_.y.value,
                r.size.width.value / k, r.size.height.value / k};
    }
    // The affine map image → canvas, for drawing through a painter.
    [[nodiscard]] QTransform toQTransform() const noexcept {
        const double k = this->k();
        return QTransform(k, 0.0, 0.0, k, -k * imageOrigin_.x.value, -k * imageOrigin_.y.value);
    }

    // From one device pixel per image pixel upward the image is drawn without interpolation.
    [[nodiscard]] constexpr bool usesNearestNeighbour() const noexcept { return zoom_ >= 1.0; }
    // The pixel grid fades in between zoom 16 and 24 and stays at 0.35 above.
    [[nodiscard]] constexpr double pixelGridAlpha() const noexcept {
        if (zoom_ <= 16.0) return 0.0;
        const double t = (zoom_ - 16.0) * 0.125;
        return 0.35 * (1.0 < t ? 1.0 : t);
    }

    [[nodiscard]] constexpr CanvasTransform withZoom(double zoom) const noexcept {
        return {zoom, imageOrigin_, backingScale_};
    }
    [[nodiscard]] constexpr CanvasTransform withImageOrigin(ImagePoint imageOrigin) const noexcept {
        return {zoom_, imageOrigin, backingScale_};
    }
    [[nodiscard]] constexpr CanvasTransform withBackingScale(PixelScale backingScale) const noexcept {
        return {zoom_, imageOrigin_, backingScale};
    }

    // The transform at a new zoom that keeps the image point under `anchoredAt` where it is.
    [[nodiscard]] constexpr CanvasTransform zoomed(double to, CanvasPoint anchoredAt) const noexcept {
        const double newZoom = clampedZoom(to);
        const double kOld = k();
        const double kNew = newZoom / backingScale_.value();
        const auto keep = [&](ImagePx origin, ViewPt anchor) {
            const double under = origin.value + anchor.value / kOld;
            const double after = origin.value + anchor.value / kNew;
            return ImagePx((under - after) + origin.value);
        };
        return {
            newZoom, {keep(imageOrigin_.x, anchoredAt.x), keep(imageOrigin_.y, anchoredAt.y)}, backingScale_};
    }

    // The zoom for zoom in (increasing) or zoom out. A zoom within 0.01 % of a stop counts as on it,
    // so it moves on to the neighbouring stop.
    [[nodiscard]] constexpr double nextZoomStop(bool increasing) const noexcept {
        if (increasing) {
            const double x = zoom_ * 1.0001;
            for (double stop : zoomStops)
                if (stop > x) return stop;
            return zoomRange.upperBound;
        }
        const double x = zoom_ * 0.9999;
        for (auto it = zoomStops.rbegin(); it != zoomStops.rend(); ++it)
            if (*it < x) return *it;
        return zoomRange.lowerBound;
    }

    // A copy whose origin lies on whole device pixels, so that image pixel edges meet device pixel
    // edges (hence the origin is scaled by zoom, not by k).
    [[nodiscard]] constexpr CanvasTransform snappedToDevicePixels() const noexcept {
        if (!(k() > 0.0)) return *this;
        const auto snap = [&](ImagePx origin) {
            return ImagePx(detail::roundHalfAwayFromZero(origin.value * zoom_) / zoom_);
        };
        return {zoom_, {snap(imageOrigin_.x), snap(imageOrigin_.y)}, backingScale_};
    }

    // The zoom at which the image fits the viewport less the padding on every side, never above 1;
    // not clamped (a transform built from it clamps).
    [[nodiscard]] static constexpr double fitZoom(ImageSize image, CanvasSize viewport,
                                                  PixelScale backingScale, ViewPt padding) noexcept {
        if (!(image.width > 0.0 && image.height > 0.0 && viewport.width > 0.0 && viewport.height > 0.0))
            return 1.0;
        const double availableWidth = max(ViewPt(1.0), viewport.width - padding * 2.0).value;
        const double availableHeight = max(ViewPt(1.0), viewport.height - padding * 2.0).value;
        const double byWidth = availableWidth / image.width.value;
        const double byHeight = availableHeight / image.height.value;
        const double f = backingScale.value() * (byWidth < byHeight ? byWidth : byHeight);
        return f > 1.0 ? 1.0 : f;
    }

    friend constexpr bool operator==(const CanvasTransform&, const CanvasTransform&) noexcept = default;

private:
    // max with the lower bound, then min with the upper bound, so that NaN survives.
    static constexpr double clampedZoom(double zoom) noexcept {
        const double atLeast = zoomRange.lowerBound > zoom ? zoomRange.lowerBound : zoom;
        return zoomRange.upperBound < atLeast ? zoomRange.upperBound : atLeast;
    }
    [[nodiscard]] constexpr double k() const noexcept { return zoom_ / backingScale_.value(); }

    double zoom_ = 1.0;
    ImagePoint imageOrigin_;
    PixelScale backingScale_;
};

} // namespace kp
