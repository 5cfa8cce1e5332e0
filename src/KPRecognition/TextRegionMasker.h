#pragma once

#include "KPGeometry/ImageRect.h"
#include "KPImaging/PixelView.h"
#include "KPRecognition/RecognitionError.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kp {

class RasterImage;

// Where text lies in (part of) an image, as padded rectangles: what a text-only concealment covers.
namespace TextRegionMasker {

// The text lines found in `within` (the whole image when absent), or with a pattern every match of the
// regular expression in them, each grown by `padding` on every side; with a region, clipped to it. All
// rectangles are in pixels of the whole image. No text is an empty list; a failed recognition is an error,
// never an empty list, so that a caller cannot take it for "nothing to hide".
[[nodiscard]] std::expected<std::vector<ImageRect>, RecognitionError>
textRegions(const RasterImage& image, std::optional<ImageRect> within,
            const std::optional<std::string>& matching, double padding);
[[nodiscard]] std::expected<std::vector<ImageRect>, RecognitionError>
textRegions(const PixelView& image, std::optional<ImageRect> within,
            const std::optional<std::string>& matching, double padding);

// What a text-only concealment over `area` hides: the padded text regions when the search succeeded, the
// whole area (within the image) when it failed, so that a failure never leaves text readable. Only a
// successful search may be kept for later drawing.
struct Concealment {
    std::vector<ImageRect> regions;
    bool isCacheable = false;
};
[[nodiscard]] Concealment concealment(const RasterImage& image, ImageRect area, double padding);
[[nodiscard]] Concealment concealment(const PixelView& image, ImageRect area, double padding);

} // namespace TextRegionMasker
} // namespace kp
