/*
 * Joins two images on one canvas, side by side or stacked, and tells separately how far the base
 * moves in it. baseOffset repeats the centring that append does, so the two must change together,
 * or annotations moved by that offset would drift off the base.
 */
#include "KPDocument/Compositor.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace kp::Compositor {

ImageVector baseOffset(const ImageSize& image, const ImageSize& base, AppendEdge edge) {
    if (edge == AppendEdge::right) return ImageVector::zero;
    const std::int64_t width = std::max(base.pixelWidth(), image.pixelWidth());
    // Halved as an integer before the conversion to double, as append does: a base 101 wide under
    // an image 200 wide moves by 49, not 49.5.
    return {double((width - base.pixelWidth()) / 2), 0.0};
}

std::optional<RasterImage> append(const RasterImage& image, const RasterImage& base, AppendEdge edge) {
    const std::int64_t bw = base.size().pixelWidth();
    const std::int64_t bh = base.size().pixelHeight();
    const std::int64_t iw = image.size().pixelWidth();
    const std::int64_t ih = image.size().pixelHeight();
    if (bw <= 0 || bh <= 0 || iw <= 0 || ih <= 0) return std::nullopt;
    // Summed in 64 bits, so the sizes cannot wrap before the int check.
    const std::int64_t width = edge == AppendEdge::right ? bw + iw : std::max(bw, iw);
    const std::int64_t height = edge == AppendEdge::right ? std::max(bh, ih) : bh + ih;
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        return std::nullopt;

    QImage canvas(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    if (auto space = base.colorSpace()) canvas.setColorSpace(*space);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    if (edge == AppendEdge::right) {
        painter.drawImage(QPoint(0, 0), base.qImage());
        painter.drawImage(QPoint(int(bw), 0), image.qImage());
    } else {
        painter.drawImage(QPoint(int((width - bw) / 2), 0), base.qImage());
        painter.drawImage(QPoint(int((width - iw) / 2), int(bh)), image.qImage());
    }
    painter.end();
    return RasterImage(std::move(canvas), base.pixelScale());
}

} // namespace kp::Compositor
