#pragma once
// Puts an image on the clipboard as PNG, its only type.

#include "KPImaging/ImageCodecError.h"
#include "KPImaging/RasterImage.h"

#include <QString>

#include <cstddef>
#include <expected>
#include <variant>

namespace kp::ClipboardWriter {

enum class Failure { rejected };
QString message(Failure failure);

// An encoding error passes through unchanged.
using Error = std::variant<ImageCodecError, Failure>;
QString message(const Error& error);

// The number of PNG bytes placed on the clipboard. The previous contents are gone even when the
// clipboard then refuses the image.
std::expected<std::size_t, Error> copy(const RasterImage& image);

} // namespace kp::ClipboardWriter
