#pragma once

#include "KPAnnotations/ConcealRenderer.h"
#include "KPAnnotations/MagnifierRenderer.h"
#include "KPRender/AnnotationRenderer.h"

#include <optional>
#include <vector>

namespace kp {

// Everything the annotations take from the base image or their data, worked out once, so that a large
// output drawn tile by tile filters, recognises and decodes each thing only once.
class RenderPlan final {
public:
    RenderPlan(const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
               const RenderContext& render, const std::unordered_set<AnnotationID>& skipping,
               const RenderServices& services);

    // Draws the planned annotations. With an area, those that cannot reach it are left out.
    void paint(QPainter& painter, const std::optional<ImageRect>& area = std::nullopt) const;

    // Consecutive planned annotations, first ... first + count - 1 in drawing order, that all can or all
    // cannot be drawn band by band: Qt rasterises alike on a device of some rows of the output, whatever
    // its bounds, all but a stroke no wider than one device pixel (its antialiasing and dash phase
    // follow the device's bounds), a dashed or dotted stroke (dashes beyond the device are skipped,
    // and along a curve the phase of the rest shifts), a marker's multiplied stroke and a magnifier's
    // inset in its clip. No annotation strokes narrower than half its style's width.
    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
        bool inBands = false;
    };
    [[nodiscard]] std::vector<Run> runs() const;
    // The run cut into runs of one annotation each, except that consecutive magnifiers and markers
    // whose paint cannot meet (their reaches lie apart) share one: those may be drawn side by side.
    [[nodiscard]] std::vector<Run> apart(const Run& run) const;
    // Draws one run of annotations, whatever the painter's bounds; with an area, those that cannot
    // reach it are left out.
    void paint(QPainter& painter, const Run& run, const std::optional<ImageRect>& area) const;

    [[nodiscard]] const std::vector<TextSearchFailure>& textSearchFailures() const { return failures_; }
    // A magnifier's concealed source that could not be made: its inset would be missing.
    [[nodiscard]] const std::optional<RenderError>& error() const { return error_; }

private:
    struct Item {
        Annotation annotation;
        std::vector<ConcealPatch> conceal;
        std::optional<MagnifierRenderer::Patch> magnifier;
        std::optional<RasterImage> picture;
        std::optional<ImageRect> reach; // none: anywhere on the image
    };

    void paintItem(QPainter& painter, const Item& item) const;

    [[nodiscard]] std::vector<ConcealPatch> concealPatches(const Annotation& annotation,
                                                           const ConcealBody& body, const RasterImage& base);
    [[nodiscard]] std::optional<MagnifierRenderer::Patch>
    magnifierPatch(const MagnifierBody& body, const RasterImage& base,
                   const std::vector<const ConcealPatch*>& concealments);

    RenderContext render_;
    const RenderServices& services_;
    std::vector<Item> items_;
    std::vector<TextSearchFailure> failures_;
    std::optional<RenderError> error_;
};

} // namespace kp
