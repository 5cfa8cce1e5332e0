#pragma once

// What the benchmarks that draw annotation text need before they run.

#include "KPAnnotations/TextRenderer.h"

namespace kp::bench {

// Why annotation text cannot be drawn as users see it, or nullptr when it can.
inline const char* annotationFontMissing() {
    return TextRenderer::fontIsAvailable()
               ? nullptr
               : "the annotation font Inter is not installed (Debian package fonts-inter)";
}

} // namespace kp::bench
