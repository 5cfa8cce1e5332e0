/*
 * Names the conceal modes and lets a conceal area be edited as a plain box, with corner handles,
 * resizing and a guide, none of which depends on the style.
 */
#include "KPAnnotations/ConcealBody.h"

#include "KPAnnotations/BoxBodies.h"
#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"

namespace kp {

static_assert(AnnotationBody<ConcealBody>);

std::string_view rawValue(ConcealMode mode) {
    switch (mode) {
    case ConcealMode::pixelate:
        return "pixelate";
    case ConcealMode::blur:
        return "blur";
    case ConcealMode::solid:
        return "solid";
    case ConcealMode::textOnly:
        return "textOnly";
    }
    // Reached only by a value outside the enumerators, which gives an empty view.
    return {};
}

std::string_view label(ConcealMode mode) {
    switch (mode) {
    case ConcealMode::pixelate:
        return "Pixelate";
    case ConcealMode::blur:
        return "Blur";
    case ConcealMode::solid:
        return "Solid block";
    case ConcealMode::textOnly:
        return "Text only";
    }
    return {};
}

ImageRect ConcealBody::dirtyBounds(const AnnotationStyle&) const {
    return rect.outsetBy(ImagePx(4));
}

std::vector<Handle> ConcealBody::handles(const AnnotationStyle&) const {
    return Draw::cornerHandles(rect);
}

ConcealBody ConcealBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    // Only the rectangle changes; mode and intensity carry over.
    return {applyBoxEdit(rect, edit), mode, intensity};
}

void ConcealBody::draw(QPainter& painter, const AnnotationStyle&, const RenderContext& render) const {
    // Without this return the guide would be painted into the exported picture.
    if (render.isExport) return;
    BoxBodies::drawGuide(painter, rect, BoxBodies::concealGuide);
}

} // namespace kp
