#pragma once

#include "KPAnnotations/SnapCandidate.h"
#include "KPGeometry/ImagePoint.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"

#include <optional>
#include <span>
#include <vector>

namespace kp {

// Pulls a moving annotation into line with the others and with the canvas while it is dragged: its
// left edge, centre or right edge onto a vertical line, its top edge, middle or bottom edge onto a
// horizontal one, whenever one lies within the threshold. Remembers the line used on each axis so that
// the canvas can draw it as a guide. A plain value; all positions are image pixels.
class SnapEngine {
public:
    // The candidates of every annotation except the moving one, the composed raster's rectangle, whose
    // edges and centre lines join the candidates, and the reach in image pixels (a fixed distance in
    // view points converted at the current zoom).
    SnapEngine(std::span<const SnapCandidate> candidates, const ImageRect& canvasBounds, ImagePx threshold);

    // Where the top-left corner of the moving bounds goes when the pointer asks for `origin`; the two
    // axes snap independently, the size never changes. Records the lines it used.
    [[nodiscard]] ImagePoint adjust(ImagePoint origin, const ImageSize& size);

    // Ascending; equal positions are kept apart.
    [[nodiscard]] const std::vector<ImagePx>& verticals() const { return verticals_; }
    [[nodiscard]] const std::vector<ImagePx>& horizontals() const { return horizontals_; }
    [[nodiscard]] ImagePx threshold() const { return threshold_; }
    // The lines the last adjust used; none when it used none on that axis.
    [[nodiscard]] std::optional<ImagePx> activeVertical() const { return activeVertical_; }
    [[nodiscard]] std::optional<ImagePx> activeHorizontal() const { return activeHorizontal_; }

private:
    struct Match {
        ImagePx line;
        ImagePx offset;
    };
    // The nearest qualifying pair of a line and one of the three edges (leading, centre, trailing);
    // ties go to the smaller line, then to the earlier edge.
    [[nodiscard]] std::optional<Match> bestMatch(const std::vector<ImagePx>& lines, double leading,
                                                 double extent) const;

    std::vector<ImagePx> verticals_;
    std::vector<ImagePx> horizontals_;
    ImagePx threshold_;
    std::optional<ImagePx> activeVertical_;
    std::optional<ImagePx> activeHorizontal_;
};

} // namespace kp
