#pragma once

// Not part of the module's interface: how the text recogniser cleans a screenshot before the engine sees it.

#include "KPImaging/PixelView.h"
#include "KPRecognition/GrayImage.h"

namespace kp {

// A screenshot as the text engine reads it best: gray, dark text on a light ground everywhere, without the
// outlines of buttons and fields or the rules between panels. The engine thresholds the whole page at once;
// white text on a blue button would come out as a black box, and a field's border as "|" or "[".
struct TextImagePreparation {
    GrayImage image;
    int invertedRegions = 0; // dark or coloured areas turned light, with their text turned dark
    int erasedOutlines = 0;  // outlines of controls and rules removed
    int glyphHeight = 0;     // the median height of the shapes that look like glyphs; 0 when there are none

    // Interface elements were found: the image is a screen of controls rather than a page of prose.
    [[nodiscard]] bool holdsControls() const { return invertedRegions + erasedOutlines >= 3; }

    [[nodiscard]] static TextImagePreparation of(const PixelView& view);
};

} // namespace kp
