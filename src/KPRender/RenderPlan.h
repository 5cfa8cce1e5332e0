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
