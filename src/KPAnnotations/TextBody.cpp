/*
 * Sizes, edits, hit-tests and paints a label whose box is not stored but computed from the origin,
 * the measured line and the padding. Two font sizes are in play: bounds() measures at the fixed
 * boundsFontSize, while box(), and through it hit testing and the dirty area, follows the style.
 * Edits return changed copies. Painting goes from the pointer to the background to the text, so
 * that each lies over the one before.
 */
#include "KPAnnotations/TextBody.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/TextRenderer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kp {

static_assert(AnnotationBody<TextBody>);

namespace {

// At font size 56 the scale is 2, so a line of 100 by 60 gives a box of 140 by 88. At 28 and below
// the padding stays at 10 and 7 a side.
ImageSize padded(QSizeF line, double fontSize) {
    const double k = TextBody::paddingScale(fontSize);
    return ImageSize(ImagePx(line.width() + 2 * k * TextBody::paddingX),
                     ImagePx(line.height() + 2 * k * TextBody::paddingY));
}

} // namespace

ImageSize TextBody::sizeAt(double fontSize) const {
    // An empty label keeps the height of a line and a space's width, so it stays visible and editable.
    return padded(TextRenderer::measure(text.isEmpty() ? QStringLiteral(" ") : text, fontSize), fontSize);
}

ImageSize TextBody::size(const AnnotationStyle& style) const {
    return sizeAt(style.fontSize);
}

ImageRect TextBody::box(const AnnotationStyle& style) const {
    return ImageRect(origin, size(style));
}

ImageRect TextBody::bounds() const {
    return ImageRect(origin, sizeAt(boundsFontSize));
}

ImageRect TextBody::dirtyBounds(const AnnotationStyle& style) const {
    const ImageRect b = box(style);
    double x0 = b.minX().value, y0 = b.minY().value, x1 = b.maxX().value, y1 = b.maxY().value;
    // The target may lie on any side of the box, so each edge is stretched separately.
    if (target) {
        x0 = std::min(x0, target->x.value), y0 = std::min(y0, target->y.value);
        x1 = std::max(x1, target->x.value), y1 = std::max(y1, target->y.value);
    }
    const ImageRect covered(ImagePx(x0), ImagePx(y0), ImagePx(x1 - x0), ImagePx(y1 - y0));
    return covered.outsetBy(ImagePx(2 * style.strokeWidth + 6));
}

std::vector<Handle> TextBody::handles(const AnnotationStyle&) const {
    // One corner handle is enough, since dragging can move the box but not resize it.
    std::vector<Handle> result{{HandleRole::corner(HandleRole::Corner::topLeft), origin}};
    if (target) result.push_back({HandleRole::endpoint(false), *target});
    return result;
}

TextBody TextBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    TextBody next = *this;
    if (edit.role.asEndpoint()) {
        // This also gives a pointer to a label that had none.
        next.target = edit.location;
    } else if (edit.role.asCorner()) {
        // Every corner moves the box: the text decides the size, so the origin is all there is to drag.
        next.origin = edit.location;
    }
    return next;
}

TextBody TextBody::translated(const ImageVector& v) const {
    TextBody next = *this;
    next.origin = origin + v;
    // The target moves along, so the pointer keeps its length and direction.
    if (target) next.target = *target + v;
    return next;
}

std::optional<HitResult> TextBody::hitTest(ImagePoint p, ImagePx tolerance,
                                           const AnnotationStyle& style) const {
    // Handles go first: the top-left one sits on the box's corner, where the body test would also
    // succeed.
    if (const auto role = hitHandle(p, tolerance, style)) return HitResult::handle(*role);
    if (box(style).outsetBy(tolerance).contains(p)) return HitResult::body();
    return std::nullopt;
}

void TextBody::draw(QPainter& painter, const AnnotationStyle& style, const RenderContext&) const {
    // The colour's own alpha does not take part: labels stay legible whatever the colour.
    const QColor color = Draw::colorWithAlpha(style.color, style.opacity);
    const QColor textColor =
        hasBackground ? QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(style.opacity, 0.0, 1.0)))
                      : color;
    // Laid out once per paint: the line gives the box's size as well as the glyphs.
    const TextLine label = TextRenderer::line(text, style.fontSize, textColor);
    // An empty text is measured as a space by size(), so the box drawn is the one that is hit.
    const ImageSize s =
        text.isEmpty() ? size(style) : padded(QSizeF(label.width, label.height()), style.fontSize);
    const double k = paddingScale(style.fontSize);
    const double x = origin.x.value, y = origin.y.value, w = s.width.value, h = s.height.value;

    painter.save();
    painter.setPen(Qt::NoPen);
    if (target) {
        const double tx = target->x.value, ty = target->y.value;
        // The pointer starts at the point of the box nearest to the target.
        const double ax = std::min(std::max(tx, x), x + w), ay = std::min(std::max(ty, y), y + h);
        const double dx = tx - ax, dy = ty - ay;
        const double dist = std::hypot(dx, dy);
        if (dist > 1) {
            // Half the width of the pointer's base. At font size 28 it is 7.84, but a target 10
            // away caps it at 5, so the base is never wider than the pointer is long.
            const double half = std::min(std::max(5.0 * k, 0.28 * style.fontSize), 0.5 * dist);
            // The direction to the target turned by a right angle and scaled to half: the offset
            // from the middle of the base to either end.
            const double nx = -dy / dist * half, ny = dx / dist * half;
            QPainterPath pointer;
            pointer.moveTo(ax + nx, ay + ny);
            pointer.lineTo(tx, ty);
            pointer.lineTo(ax - nx, ay - ny);
            pointer.closeSubpath();
            painter.fillPath(pointer, color);
        }
    }

    if (hasBackground) {
        QPainterPath background;
        background.addRoundedRect(QRectF(x, y, w, h), 6 * k, 6 * k);
        painter.fillPath(background, color);
    }
    painter.restore();
    label.draw(painter, QPointF(x + k * paddingX, y + k * paddingY));
}

} // namespace kp
