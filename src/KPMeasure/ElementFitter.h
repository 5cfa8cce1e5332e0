#pragma once

#include "KPMeasure/PixelBuffer.h"
#include "KPMeasure/RulerEngine.h"

#include <optional>

namespace kp {

// Grows a rough selection outward until each side meets a sharp change of brightness, so that a loose
// selection snaps to the element it surrounds.
class ElementFitter final {
public:
    ElementFitter() = delete;

    // Each side scans outward along the rectangle's centre line, comparing neighbours, for at most 240
    // pixels; a side that finds no step larger than the threshold stays where it was. Never fails: an empty
    // input or a degenerate result gives the input back.
    [[nodiscard]] static ImageRect fit(ImageRect rect, const PixelBuffer& buffer,
                                       float threshold = RulerEngine::defaultThreshold);

private:
    struct Scan {
        std::optional<std::int64_t> start;
        int step = 1;
        // The row or column the scan runs along; absent when it is no pixel's index.
        std::optional<std::int64_t> fixed;
        Axis axis = Axis::horizontal;
        int limit = 240;
    };

    // The boundary between the last pixel inside and the first pixel beyond the edge, or nothing.
    [[nodiscard]] static std::optional<std::int64_t> scanEdge(const Scan& scan, const PixelBuffer& buffer,
                                                              float threshold);
};

} // namespace kp
