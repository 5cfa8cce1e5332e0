#pragma once

#include "KPAnnotations/AnnotationID.h"
#include "KPGeometry/ImagePx.h"

#include <optional>

namespace kp {

// One guide line offered to the editor's snapping.
struct SnapCandidate {
    enum class Axis {
        horizontal, // the line y = position
        vertical,   // the line x = position
    };

    Axis axis;
    ImagePx position;
    std::optional<AnnotationID> owner; // none for lines that belong to no annotation

    friend bool operator==(const SnapCandidate&, const SnapCandidate&) = default;
};

} // namespace kp
