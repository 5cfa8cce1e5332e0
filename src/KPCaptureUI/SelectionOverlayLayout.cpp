#include "KPCaptureUI/SelectionOverlayLayout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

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

QPointF squared(QPointF anchor, QPointF p) {
    const double d = std::max(std::abs(p.x() - anchor.x()), std::abs(p.y() - anchor.y()));
    return {p.x() < anchor.x() ? anchor.x() - d : anchor.x() + d,
            p.y() < anchor.y() ? anchor.y() - d : anchor.y() + d};
}

QString sizeLabelText(QSizeF size, PixelScale scale) {
    std::string text = fmt::format("{} \u00D7 {} pt", nearest(size.width()), nearest(size.height()));
    if (scale.value() > 1) {
        text += fmt::format("   {} \u00D7 {} px", nearest(size.width() * scale.value()),
                            nearest(size.height() * scale.value()));
    }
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

QRectF loupeBox(QPointF cursor, QSizeF bounds) {
    double x = cursor.x() + loupeOffset;
    double y = cursor.y() + loupeOffset;
    if (bounds.width() < cursor.x() + loupeOffset + loupeSide) x = cursor.x() - loupeSide - loupeOffset;
    if (bounds.height() < cursor.y() + loupeOffset + loupeSide) y = cursor.y() - loupeSide - loupeOffset;
    return {x, y, loupeSide, loupeSide};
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
