#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPAnnotations/RenderContext.h"
#include "KPDocument/ShotDocument.h"
#include "KPImaging/RasterImage.h"
#include "KPRecognition/RecognitionError.h"
#include "KPRender/RenderError.h"
#include "KPRender/RenderServices.h"

#include <QString>

#include <expected>
#include <optional>
#include <unordered_set>
#include <vector>

class QPainter;

namespace kp {

// A text-only concealment whose text could not be searched: its whole area was hidden instead.
struct TextSearchFailure {
    AnnotationID annotation;
    RecognitionError error;
    friend bool operator==(const TextSearchFailure&, const TextSearchFailure&) = default;
};

// A document with its annotations burnt in, and what the user should be told about it.
struct FlattenedImage {
    RasterImage image;
    std::vector<TextSearchFailure> textSearchFailures;

    // The text to show when a text-only concealment was hidden whole; none when all went as asked.
    [[nodiscard]] std::optional<QString> notice() const;
};

// Draws a document's annotations over its image: on the canvas (the editor look) and into the one image
// that is copied, saved and merged. Every annotation draws its own strokes; the renderer adds the pixels
// that come from the image or from stored data: a magnifier's enlarged inset, a concealment's patches
// and a placed picture.
namespace AnnotationRenderer {

// Draws the annotations in their order, leaving out those in skipping. The painter's user space must be
// image pixels (origin top-left, y down); its state is left as it was found. Without a base image
// magnifiers and concealments get no pixels, only their body's drawing.
//
// Concealment fails closed: a text-only concealment whose text cannot be searched hides its whole area,
// and the failure is returned. A magnifier shows the image with every concealment of the annotations
// already applied, skipped ones included, so it never enlarges what a concealment hides.
std::vector<TextSearchFailure> draw(const OrderedAnnotations& annotations,
                                    const std::optional<RasterImage>& baseImage, QPainter& painter,
                                    const RenderContext& render,
                                    const std::unordered_set<AnnotationID>& skipping = {},
                                    const RenderServices& services = {});

// The document as it is copied, saved or merged: raster steps replayed, backdrop drawn, annotations burnt
// in, at the composed image's pixel size and scale. A document without annotations gives the composed
// image itself. Fails, rather than give an image without its annotations, when there is no image to draw
// on or no memory for the output.
[[nodiscard]] std::expected<FlattenedImage, RenderError> flatten(const ShotDocument& document,
                                                                 const RenderServices& services = {});

} // namespace AnnotationRenderer
} // namespace kp
