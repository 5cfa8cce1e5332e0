#pragma once

#include "KPImaging/PixelView.h"
#include "KPRecognition/RecognitionError.h"
#include "KPRecognition/TextBlock.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kp {

class RasterImage;
class SettingsStore;
class TesseractEngine;

// Recognises the text of an image: line blocks with their boxes in bitmap pixels, in reading order, and
// the plain text joined from them. Synchronous. The loaded engine is kept between calls (one per language
// set), so only the first recognition with a language set pays for loading its models.
struct TextRecognizer {
    // Recognition languages as locale identifiers, in order of preference ("en-US"). Languages without
    // installed data are passed over; an empty list means English.
    std::vector<std::string> languages;
    bool usesLanguageCorrection = true;
    bool removeLineBreaks = false;

    // The largest image (width × height in pixels) that is recognised.
    static constexpr std::int64_t maximumPixels = 40'000'000;

    // Only the bitmap is used; the pixel scale plays no part.
    [[nodiscard]] std::expected<RecognizedText, RecognitionError> recognize(const RasterImage& image) const;
    [[nodiscard]] std::expected<RecognizedText, RecognitionError> recognize(const PixelView& image) const;

    // The recogniser the editor and the screen recognition use: the primary language of the settings,
    // language correction on, line breaks as the settings say.
    [[nodiscard]] static TextRecognizer fromSettings(const SettingsStore& settings);

    // The locale identifiers of the settings' language list whose engine data is installed, in table
    // order; ["en-US"] when none is.
    [[nodiscard]] static std::vector<std::string> supportedLanguages();
};

// Makes the recogniser of one recognition from the settings of the moment; `TextRecognizer::fromSettings`
// unless the application picks another.
using TextRecognizerFactory = std::function<TextRecognizer(const SettingsStore&)>;

} // namespace kp
