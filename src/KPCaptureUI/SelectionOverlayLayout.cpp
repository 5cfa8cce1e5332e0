#include "KPCaptureUI/SelectionOverlayLayout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kp::SelectionOverlayLayout {
namespace {

// Halves go away from zero, as std::llround does.
long long nearest(double x) {
    return std::llround(x);
}

} // namespace

QRectF spanned(QPointF anchor, QPointF current) {
    return {std::min(anchor.x(), current.x()), std::min(anchor.y(), current.y()),
            std::abs(current.x() - anchor.x()), std::abs(current.y() - anchor.y())};
}

bool isSelection(const QRectF& r) {
    return r.width() >= 1 && r.height() >= 1;
}

QPointF squared(QPointF anchor, QPointF p, const QRectF& bounds) {
    const bool left = p.x() < anchor.x();
    const bool up = p.y() < anchor.y();
    const double roomX = left ? anchor.x() - bounds.left() : bounds.right() - anchor.x();
    const double roomY = up ? anchor.y() - bounds.top() : bounds.bottom() - anchor.y();
    const double d = std::max(
        0.0, std::min({std::max(std::abs(p.x() - anchor.x()), std::abs(p.y() - anchor.y())), roomX, roomY}));
    return {left ? anchor.x() - d : anchor.x() + d, up ? anchor.y() - d : anchor.y() + d};
}

QString sizeLabelText(QSizeF size, PixelScale scale) {
    const double k = scale.value();
    std::string text = fmt::format("{} \u00D7 {} px", nearest(size.width() * k), nearest(size.height() * k));
    if (k > 1) text = fmt::format("{} \u00D7 {} pt   ", nearest(size.width()), nearest(size.height())) + text;
    return QString::fromStdString(text);
}

QRectF sizeLabelBox(const QRectF& r, QSizeF textSize, QSizeF bounds) {
    const double tw = textSize.width();
    const double th = textSize.height();
    const double x = std::min(std::max(4.0, r.left()), bounds.width() - tw - 12 - 4);
    double y = r.bottom() + 6;
    if (bounds.height() < r.bottom() + 6 + th + 12) y = r.top() - th - 18;
    return {x, y, tw + 12, th + 6};
}

QRectF loupeBox(QPointF cursor, QSizeF bounds, const std::optional<QRectF>& avoid) {
    const double right = cursor.x() + loupeOffset;
    const double left = cursor.x() - loupeSide - loupeOffset;
    const double below = cursor.y() + loupeOffset;
    const double above = cursor.y() - loupeSide - loupeOffset;
    // Flipped where it would leave the bounds; a pointer past an edge (a drag goes on beyond the display)
    // keeps the box on the screen.
    const auto inside = [&](double x, double y) {
        const double maxX = std::max(0.0, bounds.width() - loupeSide);
        const double maxY = std::max(0.0, bounds.height() - loupeSide);
        return QRectF(std::clamp(x, 0.0, maxX), std::clamp(y, 0.0, maxY), loupeSide, loupeSide);
    };
    const double x = bounds.width() < right + loupeSide ? left : right;
    const double y = bounds.height() < below + loupeSide ? above : below;
    const QRectF preferred = inside(x, y);
    if (!avoid || !preferred.intersects(*avoid)) return preferred;
    // Over the label: the other side, across, then both. In a corner of the display those all come back
    // to the corner; then beyond the label, above or left of it, and failing that below or right of it.
    const double otherX = x == right ? left : right;
    const double otherY = y == below ? above : below;
    constexpr double gap = 6;
    const QRectF& label = *avoid;
    for (const QRectF& box :
         {inside(x, otherY), inside(otherX, y), inside(otherX, otherY),
          inside(x, label.top() - loupeSide - gap), inside(label.left() - loupeSide - gap, y),
          inside(x, label.bottom() + gap), inside(label.right() + gap, y)})
        if (!box.intersects(label)) return box;
    return preferred;
}

ImageRect loupeSource(QPointF cursor, PixelScale scale) {
    const double k = scale.value();
    const double half = loupeSourceSide / 2;
    return {k * (cursor.x() - half), k * (cursor.y() - half), loupeSourceSide * k, loupeSourceSide * k};
}

QRectF loupePixelMark(const QRectF& box, PixelScale scale) {
    const double side = box.width() / (loupeSourceSide * scale.value());
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

} // namespace kp::SelectionOverlayLayout
