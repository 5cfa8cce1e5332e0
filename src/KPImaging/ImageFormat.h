#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kp {

enum class ImageFormat { png, jpeg };

inline constexpr std::array allImageFormats{ImageFormat::png, ImageFormat::jpeg};

// "png" or "jpeg": the stored form.
[[nodiscard]] std::string_view rawValue(ImageFormat format);
[[nodiscard]] std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw);
// "png" or "jpg".
[[nodiscard]] std::string_view fileExtension(ImageFormat format);
// The MIME type, which is what names a format on the clipboard and in file dialogs here.
[[nodiscard]] std::string_view mimeType(ImageFormat format);

} // namespace kp
