/*
 * Turns one pointer position of a handle drag into new geometry: a box edit stretches a rectangle
 * between the opposite corner and the pointer, and an endpoint edit replaces one of two points.
 * Both compute from the geometry passed in and keep no state between calls. A constrained endpoint
 * goes through snappedToEighths with the end that stays put as its pivot.
 */
#include "KPAnnotations/EditRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kp {

ImageRect applyBoxEdit(const ImageRect& rect, const HandleEdit& edit) {
    const auto corner = edit.role.asCorner();
    if (!corner) return rect;

    const double minX = rect.minX().value, minY = rect.minY().value;
    const double maxX = rect.maxX().value, maxY = rect.maxY().value;
    double ax = 0, ay = 0;
    switch (*corner) {
    case HandleRole::Corner::topLeft:
        ax = maxX, ay = maxY;
        break;
    case HandleRole::Corner::topRight:
        ax = minX, ay = maxY;
        break;
    case HandleRole::Corner::bottomLeft:
        ax = maxX, ay = minY;
        break;
    case HandleRole::Corner::bottomRight:
        ax = minX, ay = minY;
        break;
    }
    const double px = edit.location.x.value, py = edit.location.y.value;
    // Taking min and max keeps the size non-negative on whichever side of the anchor the pointer
    // lies: anchor (10, 10) and pointer (4, 30) give origin (4, 10), width 6, height 20.
    double ox = std::min(ax, px), oy = std::min(ay, py);
    double w = std::max(ax, px) - ox, h = std::max(ay, py) - oy;

    if (edit.constrain) {
        // Continuing that example, the side is 20: x lies before the anchor, so the square starts
        // at 10 - 20 = -10, while y starts at the anchor, 10.
        const double side = std::max(w, h);
        // On each axis the square starts at the anchor when the pointer lies at or beyond it.
        ox = ox >= ax - 0.001 ? ax : ax - side;
        oy = oy >= ay - 0.001 ? ay : ay - side;
        w = h = side;
    }
    return ImageRect(ImagePx(ox), ImagePx(oy), ImagePx(w), ImagePx(h));
}

ImagePoint snappedToEighths(ImagePoint pivot, ImagePoint location) {
    const double vx = location.x.value - pivot.x.value;
    const double vy = location.y.value - pivot.y.value;
    constexpr double step = std::numbers::pi / 4;
    // std::round rounds halves away from zero, so 22.5 degrees goes to 45 and -22.5 to -45.
    const double angle = std::round(std::atan2(vy, vx) / step) * step;
    // A pointer exactly on the pivot has length 0, so the result is the pivot whatever the angle.
    const double length = std::hypot(vx, vy);
    return ImagePoint(ImagePx(pivot.x.value + length * std::cos(angle)),
                      ImagePx(pivot.y.value + length * std::sin(angle)));
}

std::pair<ImagePoint, ImagePoint> applyEndpointEdit(ImagePoint start, ImagePoint end,
                                                    const HandleEdit& edit) {
    const auto isStart = edit.role.asEndpoint();
    if (!isStart) return {start, end};
    if (*isStart) {
        return {edit.constrain ? snappedToEighths(end, edit.location) : edit.location, end};
    }
    return {start, edit.constrain ? snappedToEighths(start, edit.location) : edit.location};
}

} // namespace kp
