/*
 * Forwards each operation on a body of any kind to the concrete body held in the variant.
 * std::visit picks the overload at run time, and the operations that produce a new body wrap the
 * result back into the union. The kind is not stored: it is read from the variant's index, which
 * is sound because compile-time checks tie the order of the alternatives to the order of the
 * kinds.
 */
#include "KPAnnotations/AnyAnnotationBody.h"

#include <QPainter>

namespace kp {

namespace {

// The union's alternatives in kind order: the kind of alternative i is the kind at position i.
template <std::size_t... I> constexpr bool alternativesFollowKinds(std::index_sequence<I...>) {
    return ((std::variant_alternative_t<I, AnyAnnotationBody::Value>::kind == allCases<AnnotationKind>[I]) &&
            ...);
}
// The counts are compared separately because the check below runs over the variant's alternatives
// and would not notice an extra kind at the end of the list.
static_assert(std::variant_size_v<AnyAnnotationBody::Value> == allCases<AnnotationKind>.size());
static_assert(
    alternativesFollowKinds(std::make_index_sequence<std::variant_size_v<AnyAnnotationBody::Value>>{}));

// Hands out a copy, which stays usable after the union is gone, unlike the pointer from as<B>();
// another kind gives nullopt.
template <class B> std::optional<B> payload(const AnyAnnotationBody::Value& value) {
    if (const B* body = std::get_if<B>(&value)) return *body;
    return std::nullopt;
}

} // namespace

AnnotationKind AnyAnnotationBody::kind() const {
    // For example, a held ConcealBody has index 8, and the kind at position 8 is conceal.
    // Reordering either list alone stops the build at the assertions above.
    return allCases<AnnotationKind>[value_.index()];
}

ImageRect AnyAnnotationBody::bounds() const {
    return std::visit([](const auto& body) { return body.bounds(); }, value_);
}

ImageRect AnyAnnotationBody::dirtyBounds(const AnnotationStyle& style) const {
    return std::visit([&](const auto& body) { return body.dirtyBounds(style); }, value_);
}

std::vector<Handle> AnyAnnotationBody::handles(const AnnotationStyle& style) const {
    return std::visit([&](const auto& body) { return body.handles(style); }, value_);
}

AnyAnnotationBody AnyAnnotationBody::applying(const HandleEdit& edit, const AnnotationStyle& style) const {
    // std::visit needs one return type for every alternative, so each body's own result is wrapped
    // in the union; the held kind carries over because a body's edit yields the same body type.
    return std::visit([&](const auto& body) { return AnyAnnotationBody(body.applying(edit, style)); },
                      value_);
}

AnyAnnotationBody AnyAnnotationBody::translated(const ImageVector& v) const {
    return std::visit([&](const auto& body) { return AnyAnnotationBody(body.translated(v)); }, value_);
}

std::optional<HitResult> AnyAnnotationBody::hitTest(ImagePoint p, ImagePx tolerance,
                                                    const AnnotationStyle& style) const {
    return std::visit([&](const auto& body) { return body.hitTest(p, tolerance, style); }, value_);
}

void AnyAnnotationBody::draw(QPainter& painter, const AnnotationStyle& style,
                             const RenderContext& render) const {
    // The line, conceal and image-overlay bodies draw exactly what the union would draw for them in
    // place (the standard stroke; the editor-only guides), so every case goes to its body.
    std::visit([&](const auto& body) { body.draw(painter, style, render); }, value_);
}

std::vector<SnapCandidate> AnyAnnotationBody::snapCandidates(AnnotationID id) const {
    return std::visit([&](const auto& body) { return body.snapCandidates(id); }, value_);
}

std::optional<ConcealBody> AnyAnnotationBody::concealBody() const {
    return payload<ConcealBody>(value_);
}
std::optional<MagnifierBody> AnyAnnotationBody::magnifierBody() const {
    return payload<MagnifierBody>(value_);
}
std::optional<ImageOverlayBody> AnyAnnotationBody::imageOverlayBody() const {
    return payload<ImageOverlayBody>(value_);
}

} // namespace kp
