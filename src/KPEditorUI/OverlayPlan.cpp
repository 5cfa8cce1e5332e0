#include "KPEditorUI/OverlayPlan.h"

#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/MagnifierBody.h"

#include <QPainter>

#include <algorithm>

namespace kp {

void OverlayPlan::draw(QPainter& painter, const CanvasTransform& transform,
                       const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
                       PixelScale pixelScale, const std::unordered_set<AnnotationID>& skipping,
                       const QRegion& dirty) {
    prepare(annotations, baseImage, pixelScale, skipping);
    paint(painter, transform, dirty);
}

void OverlayPlan::prepare(const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
                          PixelScale pixelScale, const std::unordered_set<AnnotationID>& skipping) {
    const auto drawn = [&](const Annotation& a) { return !skipping.contains(a.id); };
    // A drawn magnifier shows the image with every concealment applied, skipped ones included.
    const bool magnifies = std::ranges::any_of(annotations.all(), [&](const Annotation& a) {
        return drawn(a) && a.body.as<MagnifierBody>() != nullptr;
    });
    Inputs inputs;
    for (const Annotation& a : annotations.all()) {
        if (drawn(a)) {
            inputs.contributing.push_back(a);
        } else if (magnifies && a.body.as<ConcealBody>()) {
            inputs.contributing.push_back(a);
            inputs.skipping.insert(a.id);
        }
    }
    if (inputs.contributing.empty()) {
        // Nothing to draw; the plan is kept in case the same annotations come back.
        if (!drawsNothing_) ++revision_;
        drawsNothing_ = true;
        return;
    }
    inputs.hasBase = baseImage.has_value();
    inputs.baseKey = baseImage ? baseImage->qImage().cacheKey() : 0;
    inputs.pixelScale = pixelScale.value();

    if (drawsNothing_) ++revision_;
    drawsNothing_ = false;
    if (!plan_ || inputs_ != inputs) {
        plan_.reset();
        const RenderContext render{pixelScale, false, baseImage ? baseImage->bounds() : ImageRect::zero};
        plan_.emplace(OrderedAnnotations::inStoredOrder(inputs.contributing), baseImage, render,
                      inputs.skipping, services_);
        narrowestStroke_ = infinity;
        for (const Annotation& a : inputs.contributing)
            narrowestStroke_ = std::min(narrowestStroke_, a.style.strokeWidth);
        inputs_ = std::move(inputs);
        ++builds_;
        ++revision_;
    }
}

void OverlayPlan::paint(QPainter& painter, const CanvasTransform& transform, const QRegion& dirty) const {
    if (drawsNothing_ || !plan_) return;
    // A region of a few rectangles (where a dragged annotation was and is, a snap guide) is drawn one
    // rectangle at a time, each with only the annotations that reach it; the rectangles do not overlap, so
    // every pixel still sees the same annotations in the same order.
    constexpr int mostRectsDrawnApart = 32;
    const auto areas = dirty.rectCount() <= mostRectsDrawnApart
                           ? std::vector<QRect>(dirty.begin(), dirty.end())
                           : std::vector<QRect>{dirty.boundingRect()};
    for (const QRect& area : areas) {
        const ImagePoint from = transform.toImage(CanvasPoint(area.left(), area.top()));
        const ImagePoint to =
            transform.toImage(CanvasPoint(area.left() + area.width(), area.top() + area.height()));
        painter.save();
        if (areas.size() > 1) painter.setClipRect(area, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(transform.toQTransform(), true);
        plan_->paint(painter, ImageRect(from, to));
        painter.restore();
    }
}

} // namespace kp
