#pragma once

#include "KPGeometry/DisplaySnapshot.h"
#include "KPGeometry/PixelScale.h"
#include "KPGeometry/ScreenRect.h"
#include "KPImaging/RasterImage.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <vector>

namespace kp {

// Where a captured image came from.
class CaptureProvenance {
public:
    CaptureProvenance(QDateTime capturedAt, std::optional<ScreenRect> sourceRect, PixelScale pixelScale,
                      std::vector<DisplaySnapshot> displays, std::optional<std::uint32_t> sourceDisplayID,
                      bool spansMixedScales)
        : capturedAt_(std::move(capturedAt)), sourceRect_(sourceRect), pixelScale_(pixelScale),
          displays_(std::move(displays)), sourceDisplayID_(sourceDisplayID),
          spansMixedScales_(spansMixedScales) {}

    // Wall-clock time at which the result was assembled, right after the shot arrived.
    const QDateTime& capturedAt() const { return capturedAt_; }
    // The captured region in global screen points (y downward); none when the producer names no region.
    const std::optional<ScreenRect>& sourceRect() const { return sourceRect_; }
    // Image pixels per screen point; always the image's own pixel scale.
    PixelScale pixelScale() const { return pixelScale_; }
    // The display topology at capture time; empty where the producer has none.
    const std::vector<DisplaySnapshot>& displays() const { return displays_; }
    const std::optional<std::uint32_t>& sourceDisplayID() const { return sourceDisplayID_; }
    bool spansMixedScales() const { return spansMixedScales_; }

private:
    QDateTime capturedAt_;
    std::optional<ScreenRect> sourceRect_;
    PixelScale pixelScale_;
    std::vector<DisplaySnapshot> displays_;
    std::optional<std::uint32_t> sourceDisplayID_;
    bool spansMixedScales_;
};

class CaptureResult {
public:
    CaptureResult(RasterImage image, CaptureProvenance provenance)
        : image_(std::move(image)), provenance_(std::move(provenance)) {}
    const RasterImage& image() const { return image_; }
    const CaptureProvenance& provenance() const { return provenance_; }

private:
    RasterImage image_;
    CaptureProvenance provenance_;
};

} // namespace kp
