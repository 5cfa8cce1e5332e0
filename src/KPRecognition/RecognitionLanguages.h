#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

// The recognition languages are stored as locale identifiers ("en-US", "zh-Hant"); the OCR engine
// knows them by its own codes ("eng", "chi_tra") and can only use those whose data files are installed.
namespace RecognitionLanguages {

// The locale identifiers the settings offer, in their table order.
[[nodiscard]] const std::vector<std::string>& catalogue();

// The engine's code for a locale identifier: by the whole identifier first (the Chinese scripts), then by
// its language subtag, so "en-GB" maps like "en-US". None for a language the engine has no model for.
[[nodiscard]] std::optional<std::string> tesseractCode(std::string_view localeIdentifier);

// Where the engine's language data lives: $TESSDATA_PREFIX when set, else the distribution's folder.
[[nodiscard]] std::filesystem::path dataFolder();

// Whether the data file of an engine code is present in dataFolder().
[[nodiscard]] bool isInstalled(std::string_view tesseractCode);

// The Debian package that carries an engine code's data ("tesseract-ocr-deu").
[[nodiscard]] std::string packageName(std::string_view tesseractCode);

} // namespace RecognitionLanguages
} // namespace kp
