#pragma once

#include "KPGeometry/ImageRect.h"
#include "KPGeometry/PixelScale.h"

namespace kp {

// What a body is told, besides the painter, when it draws.
struct RenderContext {
    PixelScale pixelScale; // pixels per point of the image being drawn
    bool isExport = false; // drawing the output image: guides meant only for the editor are skipped
    ImageRect imageBounds; // bounds of the image drawn on
};

} // namespace kp
