#pragma once

// Shared by the text recogniser and the text-region search; not part of the module's interface.

#include "KPRecognition/RecognitionError.h"
#include "KPRecognition/TesseractEngine.h"
#include "KPRecognition/TextBlock.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kp::detail {

// The kept engine for locale identifiers in order of preference (English when none is given), or why
// there is none: a language without installed data is passed over, and none left is a failure.
[[nodiscard]] std::expected<std::shared_ptr<TesseractEngine>, RecognitionError>
engineFor(const std::vector<std::string>& localeIdentifiers, bool languageCorrection);

// regionEmpty or regionTooLarge, checked before any engine is touched.
[[nodiscard]] std::optional<RecognitionError> sizeError(int width, int height);

[[nodiscard]] TextBlock toBlock(const OcrLine& line);

} // namespace kp::detail
