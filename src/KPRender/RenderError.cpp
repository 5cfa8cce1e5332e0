/*
 * Picks the user's text by testing which case the variant holds.
 */
#include "KPRender/RenderError.h"

namespace kp {

QString RenderError::message() const {
    if (const auto* size = std::get_if<CouldNotAllocate>(&value_)) {
        return QStringLiteral("There is not enough memory to draw the annotations on a %1 × %2 image.")
            .arg(size->width)
            .arg(size->height);
    }
    if (is<EmptyImage>()) return QStringLiteral("The image has no pixels to draw the annotations on.");
    // Reached for DrawingFailed, the one case left; a new case without its own test would end here
    // too.
    return QStringLiteral("The annotations could not be drawn.");
}

} // namespace kp
