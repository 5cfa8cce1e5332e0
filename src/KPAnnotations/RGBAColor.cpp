#include "KPAnnotations/RGBAColor.h"

#include <algorithm>
#include <cmath>

namespace kp {

namespace {

// The stored components are never clamped, but a painted colour lies in the device range; QColor
// rejects an alpha outside 0...1 outright, so clamp here, where the colour leaves the model.
float unit(double v) {
    return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, 0.0, 1.0));
}

} // namespace

QColor RGBAColor::toQColor() const {
    return QColor::fromRgbF(unit(r), unit(g), unit(b), unit(a));
}

} // namespace kp
