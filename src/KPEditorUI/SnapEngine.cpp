/*
 * Gathers candidate positions and the canvas's edges and centre lines into one list per axis, then
 * searches a list for the line nearest to a moving box. The constructor fills and sorts both
 * lists, which then stay as built. Each adjust runs bestMatch once per axis and shifts the origin
 * by the offset it returns.
 */
#include "KPEditorUI/SnapEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kp {

namespace {

// Lines at no position (from a body with NaN coordinates) are within reach of nothing; leaving them out
// keeps the sort's ordering strict.
void addLine(std::vector<ImagePx>& lines, ImagePx position) {
    if (!std::isnan(position.value)) lines.push_back(position);
}

void sortLines(std::vector<ImagePx>& lines) {
    std::ranges::sort(lines, [](ImagePx a, ImagePx b) { return a.value < b.value; });
}

} // namespace

SnapEngine::SnapEngine(std::span<const SnapCandidate> candidates, const ImageRect& canvasBounds,
                       ImagePx threshold)
    : threshold_(threshold) {
    verticals_.reserve(candidates.size() + 3);
    horizontals_.reserve(candidates.size() + 3);
    for (const SnapCandidate& candidate : candidates) {
        addLine(candidate.axis == SnapCandidate::Axis::vertical ? verticals_ : horizontals_,
                candidate.position);
    }
    for (ImagePx x : {canvasBounds.minX(), canvasBounds.minX() + canvasBounds.width() * 0.5,
                      canvasBounds.minX() + canvasBounds.width()})
        addLine(verticals_, x);
    for (ImagePx y : {canvasBounds.minY(), canvasBounds.minY() + canvasBounds.height() * 0.5,
                      canvasBounds.minY() + canvasBounds.height()})
        addLine(horizontals_, y);
    // Ascending order is what makes bestMatch, which keeps the first of equal distances, settle a
    // tie on the smaller line.
    sortLines(verticals_);
    sortLines(horizontals_);
}

std::optional<SnapEngine::Match> SnapEngine::bestMatch(const std::vector<ImagePx>& lines, double leading,
                                                       double extent) const {
    const std::array<double, 3> edges{leading, leading + 0.5 * extent, leading + extent};
    std::optional<Match> best;
    double bestDistance = 0;
    for (ImagePx line : lines) {
        for (double edge : edges) {
            const double d = line.value - edge;
            const double distance = std::fabs(d);
            // Negated so that a NaN distance is skipped too; one equal to the threshold still
            // snaps.
            if (!(distance <= threshold_.value)) continue;
            // Strictly nearer only: the first of equally near pairs keeps its place.
            if (!best || distance < bestDistance) {
                best = Match{line, d};
                bestDistance = distance;
            }
        }
    }
    return best;
}

ImagePoint SnapEngine::adjust(ImagePoint origin, const ImageSize& size) {
    // Cleared first, so that an axis without a match does not keep an earlier call's line.
    activeVertical_.reset();
    activeHorizontal_.reset();
    ImagePoint adjusted = origin;
    if (const auto match = bestMatch(verticals_, origin.x.value, size.width.value)) {
        adjusted.x = origin.x + match->offset;
        activeVertical_ = match->line;
    }
    if (const auto match = bestMatch(horizontals_, origin.y.value, size.height.value)) {
        adjusted.y = origin.y + match->offset;
        activeHorizontal_ = match->line;
    }
    return adjusted;
}

} // namespace kp
