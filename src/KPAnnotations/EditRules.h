#pragma once

// The two editing rules that several bodies share.

#include "KPAnnotations/Handle.h"
#include "KPGeometry/ImageRect.h"

#include <utility>

namespace kp {

// The box edit rule: a corner edit resizes rect against the opposite corner. Dragging past that anchor
// flips the rectangle; constrained, the result is a square of side max(w, h) that grows from the anchor
// towards the pointer. Any role but a corner gives rect back unchanged.
[[nodiscard]] ImageRect applyBoxEdit(const ImageRect& rect, const HandleEdit& edit);

// The endpoint rule: an endpoint edit moves the end it names (start for true) to the pointer;
// constrained, only the direction from the other end snaps to a multiple of 45 degrees, the length
// being the pointer's distance from that end. Any other role gives both ends back unchanged.
[[nodiscard]] std::pair<ImagePoint, ImagePoint> applyEndpointEdit(ImagePoint start, ImagePoint end,
                                                                  const HandleEdit& edit);

// Where a constrained drag puts the moved end, pivoting on the other one.
[[nodiscard]] ImagePoint snappedToEighths(ImagePoint pivot, ImagePoint location);

} // namespace kp
