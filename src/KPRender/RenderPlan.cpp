#include "KPRender/RenderPlan.h"

#include "KPAnnotations/Draw.h"
#include "KPAnnotations/SpotlightBody.h"

#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <ranges>

namespace kp {

namespace {

// Bodies may hold rectangles with a negative size; the patches want them the usual way round.
ImageRect normalized(const ImageRect& r) {
    return ImageRect(r.origin, ImagePoint(r.maxX(), r.maxY()));
}

// Where an annotation can put paint. The dirty bounds cover strokes, heads and labels; the margin is
// for antialiasing. A spotlight dims the whole image around its hole.
std::optional<ImageRect> reachOf(const Annotation& annotation) {
    if (annotation.kind() == AnnotationKind::spotlight) return std::nullopt;
    return normalized(annotation.dirtyBounds()).outsetBy(ImagePx(32));
}

// Whether the annotation can show anything on the image. A spotlight shows only its hole's dimming
// of what lies around it, so it takes part only while its hole meets the image.
bool reachesImage(const Annotation& annotation, const std::optional<ImageRect>& reach,
                  const ImageRect& image) {
    if (const auto* spotlight = annotation.body.as<SpotlightBody>()) {
        const ImageRect hole = normalized(spotlight->rect);
        return hole.minX() < image.maxX() && hole.maxX() > image.minX() && hole.minY() < image.maxY() &&
               hole.maxY() > image.minY();
    }
    return !reach || reach->intersects(image);
}

// Whether the image has an extent that clips what the annotations show.
bool isBounded(const ImageRect& image) {
    return image.width().value > 0 && image.height().value > 0;
}

void copyRows(const QImage& from, QImage& to) {
    const auto rowBytes = static_cast<std::size_t>(from.width()) * 4;
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to.scanLine(y), from.constScanLine(y), rowBytes);
}

} // namespace

RenderPlan::RenderPlan(const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
                       const RenderContext& render, const std::unordered_set<AnnotationID>& skipping,
                       const RenderServices& services)
    : render_(render), services_(services) {
    // Concealments first, skipped ones too: a magnifier below or above must show their result.
    std::vector<std::vector<ConcealPatch>> concealed(annotations.count());
    std::vector<const ConcealPatch*> allPatches;
    if (baseImage) {
        // Filters need nothing but the image: they run side by side. A text search goes through the
        // services, which belong to this thread.
        std::vector<std::size_t> filtered;
        for (std::size_t i = 0; i < annotations.count(); ++i) {
            const Annotation& annotation = annotations.all()[i];
            if (const auto* body = annotation.body.as<ConcealBody>()) {
                if (body->mode == ConcealMode::textOnly || !services_.parallel) {
                    concealed[i] = concealPatches(annotation, *body, *baseImage);
                } else {
                    filtered.push_back(i);
                }
            }
        }
        const auto filter = [&](std::size_t i) {
            const Annotation& annotation = annotations.all()[i];
            concealed[i] = concealPatches(annotation, *annotation.body.as<ConcealBody>(), *baseImage);
        };
        if (filtered.size() > 1) {
            QtConcurrent::blockingMap(filtered, filter);
        } else {
            std::ranges::for_each(filtered, filter);
        }
        for (const auto& patches : concealed) {
            for (const auto& patch : patches)
                allPatches.push_back(&patch);
        }
    }

    for (std::size_t i = 0; i < annotations.count(); ++i) {
        const Annotation& annotation = annotations.all()[i];
        if (skipping.contains(annotation.id)) continue;
        // Moving the patches keeps their addresses in allPatches valid: a vector's move keeps its buffer.
        const auto reach = reachOf(annotation);
        const ImageRect& image = render_.imageBounds;
        if (isBounded(image) && !reachesImage(annotation, reach, image)) continue;
        Item item{annotation, std::move(concealed[i]), std::nullopt, std::nullopt, reach};
        if (const auto* body = annotation.body.as<MagnifierBody>(); body && baseImage) {
            item.magnifier = magnifierPatch(*body, *baseImage, allPatches);
        } else if (const auto* overlay = annotation.body.as<ImageOverlayBody>()) {
            item.picture = services_.pictures->picture(overlay->data);
        }
        items_.push_back(std::move(item));
    }
}

std::vector<ConcealPatch> RenderPlan::concealPatches(const Annotation& annotation, const ConcealBody& body,
                                                     const RasterImage& base) {
    const ConcealBody area(normalized(body.rect), body.mode, body.intensity);
    std::vector<ConcealPatch> patches;
    if (area.mode != ConcealMode::textOnly) {
        if (auto patch = ConcealRenderer::patch(area, base)) patches.push_back(std::move(*patch));
        return patches;
    }
    auto regions = services_.textRegions->regions(area.rect, base, services_.searchText);
    if (!regions) {
        // Not knowing where the text is, hide all of it.
        failures_.push_back({annotation.id, regions.error()});
        regions = std::vector<ImageRect>{area.rect};
    }
    for (const ImageRect& region : *regions) {
        if (auto patch =
                ConcealRenderer::patch(ConcealBody(region, ConcealMode::pixelate, body.intensity), base)) {
            patches.push_back(std::move(*patch));
        }
    }
    return patches;
}

std::optional<MagnifierRenderer::Patch>
RenderPlan::magnifierPatch(const MagnifierBody& body, const RasterImage& base,
                           const std::vector<const ConcealPatch*>& concealments) {
    const MagnifierBody shown(normalized(body.rect), body.zoom, body.isCircular);
    auto patch = MagnifierRenderer::patch(shown, base);
    if (!patch) return std::nullopt;

    const ImageRect source = ConcealRenderer::integralArea(shown.sourceRect(), base.bounds());
    std::vector<const ConcealPatch*> over;
    for (const ConcealPatch* concealment : concealments) {
        if (concealment->rect.intersects(source)) over.push_back(concealment);
    }
    if (over.empty()) return patch;

    // The source's own copy with the concealments drawn over it, as the output will show them.
    const QImage& crop = patch->image.qImage();
    QImage pixels = services_.allocate(crop.width(), crop.height());
    if (pixels.isNull() || pixels.size() != crop.size() || pixels.format() != crop.format()) {
        error_ = RenderError::couldNotAllocate(crop.width(), crop.height());
        return std::nullopt;
    }
    copyRows(crop, pixels);
    pixels.setColorSpace(crop.colorSpace());
    QPainter painter(&pixels);
    painter.translate(-source.minX().value, -source.minY().value);
    for (const ConcealPatch* concealment : over) {
        painter.drawImage(concealment->rect.toQRectF(), concealment->image.qImage());
    }
    painter.end();
    patch->image = RasterImage(std::move(pixels), patch->image.pixelScale());
    return patch;
}

void RenderPlan::paint(QPainter& painter, const std::optional<ImageRect>& area) const {
    for (const Item& item : items_) {
        if (area && item.reach && !item.reach->intersects(*area)) continue;
        paintItem(painter, item);
    }
}

std::vector<RenderPlan::Run> RenderPlan::runs() const {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Annotation& annotation = items_[i].annotation;
        const bool inBands = 0.5 * annotation.style.strokeWidth > 1.0 &&
                             annotation.style.dash == StrokeDash::solid &&
                             annotation.kind() != AnnotationKind::highlighter &&
                             annotation.kind() != AnnotationKind::magnifier;
        if (runs.empty() || runs.back().inBands != inBands) runs.push_back({i, 0, inBands});
        ++runs.back().count;
    }
    return runs;
}

std::vector<RenderPlan::Run> RenderPlan::apart(const Run& run) const {
    // Kinds whose reach holds all they draw.
    const auto bounded = [&](std::size_t i) {
        const AnnotationKind kind = items_[i].annotation.kind();
        return items_[i].reach && (kind == AnnotationKind::magnifier || kind == AnnotationKind::highlighter);
    };
    std::vector<Run> runs;
    for (std::size_t i = run.first; i < std::min(items_.size(), run.first + run.count); ++i) {
        const bool joins = !runs.empty() && bounded(i) && bounded(runs.back().first) &&
                           std::ranges::none_of(std::views::iota(runs.back().first, i), [&](std::size_t j) {
                               return items_[j].reach->intersects(*items_[i].reach);
                           });
        if (joins) {
            ++runs.back().count;
        } else {
            runs.push_back({i, 1, false});
        }
    }
    return runs;
}

void RenderPlan::paint(QPainter& painter, const Run& run, const std::optional<ImageRect>& area) const {
    for (std::size_t i = run.first; i < std::min(items_.size(), run.first + run.count); ++i) {
        const Item& item = items_[i];
        if (area && item.reach && !item.reach->intersects(*area)) continue;
        paintItem(painter, item);
    }
}

void RenderPlan::paintItem(QPainter& painter, const Item& item) const {
    // Only the image shows annotations, on the canvas as in the output: what lies beyond its edge (after
    // a crop, say) is cut away, and a spotlight whose hole lies wholly outside it dims nothing (the plan
    // left out every annotation that cannot reach the image).
    const ImageRect& image = render_.imageBounds;
    const bool bounded = isBounded(image);
    const Annotation& annotation = item.annotation;
    painter.save();
    if (bounded) painter.setClipRect(image.toQRectF(), Qt::IntersectClip);
    if (item.magnifier) {
        const QRectF frame = normalized(item.magnifier->rect).toQRectF();
        QPainterPath clip;
        if (item.magnifier->isCircular) {
            clip.addEllipse(frame);
        } else {
            const double radius =
                Draw::cornerRadiusWithin(item.magnifier->rect, MagnifierBody::frameCornerRadius);
            clip.addRoundedRect(frame, radius, radius);
        }
        painter.save();
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, item.magnifier->image.qImage());
        painter.restore();
    }
    for (const ConcealPatch& patch : item.conceal) {
        painter.drawImage(patch.rect.toQRectF(), patch.image.qImage());
    }
    if (item.picture) {
        painter.save();
        painter.setOpacity(annotation.style.opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(normalized(annotation.bounds()).toQRectF(), item.picture->qImage());
        painter.restore();
    }
    annotation.body.draw(painter, annotation.style, render_);
    painter.restore();
}

} // namespace kp
