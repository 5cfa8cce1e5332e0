#pragma once

#include "KPAnnotations/AnnotationBody.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace kp {

// A one-line text label in a padded box, optionally on a filled rounded background and optionally with
// a pointer from the box to a target point.
struct TextBody : AnnotationBodyDefaults<TextBody> {
    static constexpr AnnotationKind kind = AnnotationKind::text;
    // Padding around the line: left and right, top and bottom.
    static constexpr double paddingX = 10;
    static constexpr double paddingY = 7;
    // The selection box and snap guides do not depend on the style; they are measured at this size.
    static constexpr double boundsFontSize = 28;
    // How much the padding and the corners grow: with text larger than the default size, as the text
    // itself does, so that a label on an image of a higher scale is the same label enlarged.
    [[nodiscard]] static double paddingScale(double fontSize) {
        return std::max(1.0, fontSize / boundsFontSize);
    }

    QString text;
    ImagePoint origin;                // top-left corner of the box
    std::optional<ImagePoint> target; // tip of the pointer; none: no pointer
    bool hasBackground = false;       // background in the style colour, the text then white

    TextBody() = default;
    TextBody(QString text, ImagePoint origin, std::optional<ImagePoint> target = std::nullopt,
             bool hasBackground = false)
        : text(std::move(text)), origin(origin), target(target), hasBackground(hasBackground) {}

    // The box size for the style's font size: the line (a single space when empty) plus the padding.
    [[nodiscard]] ImageSize size(const AnnotationStyle& style) const;
    [[nodiscard]] ImageRect box(const AnnotationStyle& style) const;

    [[nodiscard]] ImageRect bounds() const;
    [[nodiscard]] ImageRect dirtyBounds(const AnnotationStyle& style) const;
    [[nodiscard]] std::vector<Handle> handles(const AnnotationStyle& style) const;
    [[nodiscard]] TextBody applying(const HandleEdit& edit, const AnnotationStyle& style) const;
    [[nodiscard]] TextBody translated(const ImageVector& v) const;
    // The box is hit; the pointer is not.
    [[nodiscard]] std::optional<HitResult> hitTest(ImagePoint p, ImagePx tolerance,
                                                   const AnnotationStyle& style) const;
    void draw(QPainter& painter, const AnnotationStyle& style, const RenderContext& render) const;

    friend bool operator==(const TextBody&, const TextBody&) = default;

private:
    [[nodiscard]] ImageSize sizeAt(double fontSize) const;
};

} // namespace kp
