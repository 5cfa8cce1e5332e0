/*
 * Translates a requested save format to its stored keyword and back, and settles which concrete
 * image format a save gets. Parsing compares against rawValue's own output, so both directions
 * share one table of keywords.
 */
#include "KPExport/SaveFormat.h"

#include "KPImaging/ImageCodec.h"

namespace kp {

std::string_view rawValue(SaveFormat format) {
    switch (format) {
    case SaveFormat::automatic:
        return "auto";
    case SaveFormat::png:
        return "png";
    case SaveFormat::jpeg:
        return "jpeg";
    }
    return {};
}

std::optional<SaveFormat> saveFormatFromRawValue(std::string_view raw) {
    for (const SaveFormat format : allSaveFormats) {
        // The match is exact: "PNG" or "jpg" gives nullopt.
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

ImageFormat resolved(SaveFormat format, const RasterImage& image) {
    switch (format) {
    case SaveFormat::png:
        return ImageFormat::png;
    case SaveFormat::jpeg:
        return ImageFormat::jpeg;
    case SaveFormat::automatic:
        break;
    }
    return ImageCodec::automaticFormat(image);
}

} // namespace kp
