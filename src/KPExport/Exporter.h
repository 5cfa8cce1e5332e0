#pragma once

#include "KPExport/ExportError.h"
#include "KPExport/ExportReceipt.h"
#include "KPExport/SaveFormat.h"
#include "KPImaging/ImageFormat.h"
#include "KPImaging/RasterImage.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kp::Exporter {

inline constexpr std::string_view defaultTemplate = "SCR-%Y%m%d-%H%M%S";

// The "Screenshots" folder in the user's Pictures folder (the home folder when there is none).
[[nodiscard]] std::filesystem::path defaultFolder();

// Saves image in folder (defaultFolder() when none), creating the folder when missing, under a name
// from the template and the current local time that no file has; JPEG at `jpegQuality` (0 to 1; a value
// outside is held to the range, one that is no number is the default). The file appears complete or not at
// all, and never replaces a file, even one created while saving.
inline constexpr double defaultJPEGQuality = 0.9;
[[nodiscard]] std::expected<ExportReceipt, SaveError>
save(const RasterImage& image, const std::optional<std::filesystem::path>& folder, SaveFormat format,
     bool downscaleToOneX, std::string_view filenameTemplate, double jpegQuality = defaultJPEGQuality);

// The strftime expansion of the template at the local time of date, trimmed, with the format's
// extension; the default template when that is empty, 128 bytes or longer, not UTF-8, or refused.
[[nodiscard]] std::string filename(ImageFormat format, std::chrono::system_clock::time_point date,
                                   std::string_view filenameTemplate);

// True when the template, or its expansion at `date`, holds a path separator or names "." or "..": a name
// from it would not be a file of the chosen folder; or when the template holds a zero, or the expansion a
// control character, a mark that reorders text (a bidirectional override) or a character that shows as
// nothing (a zero-width space, a soft hyphen): a name from it would not show as it is.
[[nodiscard]] bool
refusesTemplate(std::string_view filenameTemplate,
                std::chrono::system_clock::time_point date = std::chrono::system_clock::now());

} // namespace kp::Exporter
