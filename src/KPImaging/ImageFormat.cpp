/*
 * Maps each image format to its stored name, file extension and MIME type, and stored names back
 * to formats.
 */
#include "KPImaging/ImageFormat.h"

namespace kp {

std::string_view rawValue(ImageFormat format) {
    return format == ImageFormat::png ? "png" : "jpeg";
}

std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw) {
    // Comparing against rawValue keeps both directions in step; the match is exact, so "jpg"
    // yields nothing.
    for (const ImageFormat format : allImageFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

std::string_view fileExtension(ImageFormat format) {
    return format == ImageFormat::png ? "png" : "jpg";
}

std::string_view mimeType(ImageFormat format) {
    return format == ImageFormat::png ? "image/png" : "image/jpeg";
}

} // namespace kp
