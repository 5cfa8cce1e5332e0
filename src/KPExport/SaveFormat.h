#pragma once

#include "KPImaging/ImageFormat.h"
#include "KPImaging/RasterImage.h"

#include <array>
#include <optional>
#include <string_view>

namespace kp {

// The format asked of a save. `automatic` is stored as "auto" (a keyword here).
enum class SaveFormat { automatic, png, jpeg };

inline constexpr std::array allSaveFormats{SaveFormat::automatic, SaveFormat::png, SaveFormat::jpeg};

// "auto", "png" or "jpeg".
[[nodiscard]] std::string_view rawValue(SaveFormat format);
[[nodiscard]] std::optional<SaveFormat> saveFormatFromRawValue(std::string_view raw);
// The format the file gets: the automatic choice looks at the image.
[[nodiscard]] ImageFormat resolved(SaveFormat format, const RasterImage& image);

} // namespace kp
