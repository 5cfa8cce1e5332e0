#include "KPAnnotations/ImageOverlayBody.h"

#include "KPAnnotations/BoxBodies.h"
#include "KPAnnotations/Draw.h"
#include "KPAnnotations/EditRules.h"
#include "KPAnnotations/ImageOverlayCodec.h"

namespace kp {

static_assert(AnnotationBody<ImageOverlayBody>);

namespace {

double validAspect(double aspect) {
    return aspect > 0 ? aspect : 1;
}

} // namespace

ImageOverlayBody::ImageOverlayBody(ImageRect rect, QByteArray data, double naturalAspect)
    : rect(rect), data(std::move(data)), naturalAspect(validAspect(naturalAspect)) {}

std::optional<ImageOverlayBody> ImageOverlayBody::make(const RasterImage& image, const ImageRect& rect) {
    auto png = ImageOverlayCodec::encode(image, maximumDimension);
    if (!png || png->size() > maximumBytes) return std::nullopt;
    const int width = image.qImage().width(), height = image.qImage().height();
    const double aspect = height == 0 ? 1 : static_cast<double>(width) / height;
    return ImageOverlayBody(rect, std::move(*png), aspect);
}

ImageRect ImageOverlayBody::dirtyBounds(const AnnotationStyle&) const {
    return rect.outsetBy(ImagePx(4));
}

std::vector<Handle> ImageOverlayBody::handles(const AnnotationStyle&) const {
    return Draw::cornerHandles(rect);
}

ImageOverlayBody ImageOverlayBody::applying(const HandleEdit& edit, const AnnotationStyle&) const {
    const auto corner = edit.role.asCorner();
    if (!corner) return *this;
    // The free box rule spans the anchor and the pointer; constrained, that is the result.
    HandleEdit free = edit;
    free.constrain = false;
    ImageRect box = applyBoxEdit(rect, free);
    if (!edit.constrain) {
        // The aspect is locked and the width alone follows the pointer; on the y axis the picture
        // grows from the anchor towards the pointer's side. A decoded aspect that no constructor would
        // have stored counts as 1 rather than giving an infinite height.
        using C = HandleRole::Corner;
        const double ay =
            *corner == C::topLeft || *corner == C::topRight ? rect.maxY().value : rect.minY().value;
        const double width = box.width().value, height = width / validAspect(naturalAspect);
        const double oy = box.minY().value >= ay - 0.001 ? ay : ay - height;
        box = ImageRect(box.minX().value, oy, width, height);
    }
    ImageOverlayBody result = *this;
    result.rect = box;
    return result;
}

void ImageOverlayBody::draw(QPainter& painter, const AnnotationStyle&, const RenderContext& render) const {
    if (render.isExport) return;
    BoxBodies::drawGuide(painter, rect, BoxBodies::imageOverlayGuide);
}

} // namespace kp
