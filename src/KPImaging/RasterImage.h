#pragma once

#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"
#include "KPGeometry/PixelScale.h"
#include "KPGeometry/ScreenSize.h"
#include "KPImaging/PixelView.h"
#include "KPImaging/RGBA8.h"

#include <QColorSpace>
#include <QImage>

#include <optional>

namespace kp {

// How resized() samples the source, from nearest pixel (none) to area averaging when shrinking (high).
enum class Interpolation { none, low, medium, high, defaultQuality };

// The image value passed between all parts of the program: a bitmap in Format_RGBA8888_Premultiplied
// that is never modified once wrapped, and the pixel scale it was captured at. Copies and crops share
// the pixels. A QImage handed in must own its pixels (or keep them unchanged while any copy lives).
class RasterImage {
public:
    // An image of another format is converted once.
    RasterImage(QImage image, PixelScale pixelScale);

    [[nodiscard]] const QImage& qImage() const { return image_; }
    // The bitmap's premultiplied RGBA pixels, read in place (a crop's view has the stride of the image it
    // shares); none for an image without pixels.
    [[nodiscard]] std::optional<PixelView> pixelView() const { return kp::pixelView(image_); }
    [[nodiscard]] PixelScale pixelScale() const { return pixelScale_; }

    [[nodiscard]] ImageSize size() const { return ImageSize::fromPixels(image_.width(), image_.height()); }
    [[nodiscard]] ImageRect bounds() const { return ImageRect(size()); }
    // Pixel size ÷ scale, in logical points.
    [[nodiscard]] ScreenSize logicalSize() const;
    [[nodiscard]] std::optional<QColorSpace> colorSpace() const;

    // The whole pixels that rect touches inside the image, sharing this image's pixels; none when
    // nothing of it lies inside.
    [[nodiscard]] std::optional<RasterImage> cropped(const ImageRect& rect) const;
    // Drawn into a bitmap of size rounded to whole pixels; none when a side rounds to 0 or less.
    [[nodiscard]] std::optional<RasterImage> resized(const ImageSize& size,
                                                     Interpolation interpolation) const;
    // Above scale 1, the image shrunk by its scale at scale 1; otherwise this image itself.
    [[nodiscard]] std::optional<RasterImage> downscaledTo1x() const;
    // The stored (premultiplied) pixel under p, coordinates truncated toward zero.
    [[nodiscard]] std::optional<RGBA8> pixelColor(const ImagePoint& p) const;

private:
    QImage image_;
    PixelScale pixelScale_;
};

} // namespace kp
