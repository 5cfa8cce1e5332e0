/*
 * Reads an image in fixed stages: the pixel count is checked, an engine is obtained for the wanted
 * languages, its lines become blocks, and the sorted blocks are joined into plain text. The first
 * stage to fail ends the run with its error, so each later stage can rely on the ones before it.
 * The size check and the engine lookup are also used by the text region search, so a change to
 * either affects concealment as well.
 */
#include "KPRecognition/TextRecognizer.h"

#include "KPImaging/RasterImage.h"

#include "KPRecognition/ReadingOrder.h"
#include "KPRecognition/RecognitionLanguages.h"
#include "KPRecognition/RecognitionSettings.h"
#include "KPRecognition/RecognitionSupport.h"
#include "KPRecognition/TesseractEngine.h"

#include <algorithm>
#include <fmt/format.h>

namespace kp {

namespace detail {

std::expected<std::shared_ptr<TesseractEngine>, RecognitionError>
engineFor(const std::vector<std::string>& localeIdentifiers, bool languageCorrection) {
    const std::vector<std::string> wanted =
        localeIdentifiers.empty() ? std::vector<std::string>{"en-US"} : localeIdentifiers;
    TesseractEngine::Options options{.languages = {}, .languageCorrection = languageCorrection};
    // Reasons gather here for each rejected identifier but reach the caller only when no language
    // is left. With one usable language among three, the engine starts with that one and the
    // reasons are dropped.
    std::string missing;
    for (const auto& identifier : wanted) {
        const auto code = RecognitionLanguages::tesseractCode(identifier);
        if (!code) {
            missing += missing.empty() ? "" : ", ";
            missing += fmt::format("{} (not supported)", identifier);
            continue;
        }
        if (!RecognitionLanguages::isInstalled(*code)) {
            missing += missing.empty() ? "" : ", ";
            missing += fmt::format("{} (install {})", identifier, RecognitionLanguages::packageName(*code));
            continue;
        }
        // Different identifiers may map to one code; the first occurrence keeps its place, so the
        // order of preference survives.
        if (std::find(options.languages.begin(), options.languages.end(), *code) == options.languages.end()) {
            options.languages.push_back(*code);
        }
    }
    if (options.languages.empty()) {
        return std::unexpected(RecognitionError::failed("no language data is available for " + missing));
    }
    auto engine = TesseractEngine::shared(options);
    if (!engine) {
        return std::unexpected(RecognitionError::failed(engine.error()));
    }
    return *engine;
}

std::optional<RecognitionError> sizeError(int width, int height) {
    if (width < 1 || height < 1) {
        return RecognitionError::regionEmpty();
    }
    // Widened before multiplying: 50,000 × 50,000 is 2.5 billion, too much for a 32-bit int. The
    // limit itself passes, so 8,000 × 5,000 is read and 8,001 × 5,000 is refused.
    if (static_cast<std::int64_t>(width) * height > TextRecognizer::maximumPixels) {
        return RecognitionError::regionTooLarge(ImageSize::fromPixels(width, height));
    }
    return std::nullopt;
}

TextBlock toBlock(const OcrLine& line) {
    return TextBlock{line.text,
                     ImageRect(double(line.box.left), double(line.box.top), double(line.box.width),
                               double(line.box.height)),
                     line.confidence};
}

} // namespace detail

std::expected<RecognizedText, RecognitionError> TextRecognizer::recognize(const PixelView& image) const {
    if (auto error = detail::sizeError(image.width(), image.height())) {
        return std::unexpected(*error);
    }
    auto engine = detail::engineFor(languages, usesLanguageCorrection);
    if (!engine) {
        return std::unexpected(engine.error());
    }
    auto lines = (*engine)->recognizeLines(image);
    if (!lines) {
        return std::unexpected(RecognitionError::failed(lines.error()));
    }
    if (lines->empty()) {
        return std::unexpected(RecognitionError::noTextFound());
    }
    std::vector<TextBlock> blocks;
    blocks.reserve(lines->size());
    for (const auto& line : *lines) {
        blocks.push_back(detail::toBlock(line));
    }
    // Sorting must come before joining, because the plain text follows the order of the blocks.
    blocks = ReadingOrder::sort(blocks);
    std::string plainText = ReadingOrder::join(blocks, removeLineBreaks);
    return RecognizedText{std::move(blocks), std::move(plainText)};
}

std::expected<RecognizedText, RecognitionError> TextRecognizer::recognize(const RasterImage& image) const {
    const auto view = image.pixelView();
    if (!view) {
        return std::unexpected(RecognitionError::regionEmpty());
    }
    return recognize(*view);
}

TextRecognizer TextRecognizer::fromSettings(const SettingsStore& settings) {
    const auto read = RecognitionSettings::read(settings);
    // Filled by position, so swapping the two bool fields in the struct would compile and silently
    // exchange their meaning.
    return TextRecognizer{{read.primaryLanguage}, true, read.removeLineBreaks};
}

std::vector<std::string> TextRecognizer::supportedLanguages() {
    std::vector<std::string> installed;
    for (const auto& identifier : RecognitionLanguages::catalogue()) {
        if (const auto code = RecognitionLanguages::tesseractCode(identifier);
            code && RecognitionLanguages::isInstalled(*code)) {
            installed.push_back(identifier);
        }
    }
    // The fallback keeps the list from being empty but does not prove that English is installed;
    // engineFor checks that again.
    if (installed.empty()) {
        return {"en-US"};
    }
    return installed;
}

} // namespace kp
