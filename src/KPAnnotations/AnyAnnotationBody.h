#pragma once

#include "KPAnnotations/AnnotationBody.h"
#include "KPAnnotations/ArrowBody.h"
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/CounterBody.h"
#include "KPAnnotations/FreehandBody.h"
#include "KPAnnotations/HighlighterBody.h"
#include "KPAnnotations/ImageOverlayBody.h"
#include "KPAnnotations/LineBody.h"
#include "KPAnnotations/MagnifierBody.h"
#include "KPAnnotations/OvalBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "KPAnnotations/RulerBody.h"
#include "KPAnnotations/SpotlightBody.h"
#include "KPAnnotations/TextBody.h"

#include <variant>

namespace kp {

// The body of one annotation of any kind. The alternatives follow AnnotationKind, so the index of the
// held alternative is the kind's position; every operation goes to the held body, and edits keep the kind.
class AnyAnnotationBody {
public:
    using Value =
        std::variant<ArrowBody, LineBody, RectangleBody, OvalBody, TextBody, FreehandBody, HighlighterBody,
                     CounterBody, ConcealBody, SpotlightBody, MagnifierBody, RulerBody, ImageOverlayBody>;

    template <class B> static constexpr bool isAlternative = []<std::size_t... I>(std::index_sequence<I...>) {
        return (std::is_same_v<B, std::variant_alternative_t<I, Value>> || ...);
    }
    (std::make_index_sequence<std::variant_size_v<Value>>{});

    // A body converts to the union implicitly. The constraint names the alternatives themselves:
    // checking the body concept here would ask for the union's own equality while defining it.
    template <class B>
    requires isAlternative<B> AnyAnnotationBody(B body)
        : value_(std::move(body)) {} // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Value& value() const { return value_; }

    [[nodiscard]] AnnotationKind kind() const;
    [[nodiscard]] ImageRect bounds() const;
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] AnyAnnotationBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] AnyAnnotationBody translated(const ImageVector& v) const;
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;
    [[nodiscard]] std::vector<SnapCandidate> snapCandidates(AnnotationID id) const;

    // The payload when the body is of that kind, for the renderer's patches and overlay pictures.
    template <class B>
    requires isAlternative<B>
    [[nodiscard]] const B* as() const { return std::get_if<B>(&value_); }
    [[nodiscard]] std::optional<ConcealBody> concealBody() const;
    [[nodiscard]] std::optional<MagnifierBody> magnifierBody() const;
    [[nodiscard]] std::optional<ImageOverlayBody> imageOverlayBody() const;

    // The same kind and equal payloads: bodies of different kinds never compare equal.
    friend bool operator==(const AnyAnnotationBody&, const AnyAnnotationBody&) = default;

private:
    Value value_;
};

} // namespace kp
