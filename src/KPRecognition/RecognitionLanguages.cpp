/*
 * Maps locale identifiers to the engine's codes, and those codes to a data file and a package
 * name. An identifier goes through tesseractCode() first; its result is what isInstalled() and
 * packageName() expect. No result is cached, so a data file added while the program runs is seen
 * at the next check.
 */
#include "KPRecognition/RecognitionLanguages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace kp::RecognitionLanguages {

namespace {

// The size must match the entries: a shortfall would leave empty pairs at the end, which an empty
// key would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kCodes{{
    // Whole identifiers first: the two Chinese scripts are separate models.
    {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"zh", "chi_sim"}, {"en", "eng"}, {"fr", "fra"},
    {"de", "deu"},          {"es", "spa"},          {"it", "ita"},     {"pt", "por"}, {"nl", "nld"},
    {"sv", "swe"},          {"da", "dan"},          {"nb", "nor"},     {"no", "nor"}, {"pl", "pol"},
    {"ro", "ron"},          {"cs", "ces"},          {"tr", "tur"},     {"uk", "ukr"}, {"ru", "rus"},
    {"th", "tha"},          {"vi", "vie"},          {"id", "ind"},     {"ms", "msa"}, {"ar", "ara"},
    {"ja", "jpn"},          {"ko", "kor"},
}};

std::optional<std::string> lookUp(std::string_view key) {
    for (const auto& [identifier, code] : kCodes) {
        if (identifier == key) {
            return std::string(code);
        }
    }
    return std::nullopt;
}

} // namespace

const std::vector<std::string>& catalogue() {
    static const std::vector<std::string> codes{
        "en-US", "fr-FR", "de-DE", "es-ES", "it-IT", "pt-BR",   "nl-NL",  "sv-SE", "da-DK",
        "nb-NO", "pl-PL", "ro-RO", "cs-CZ", "tr-TR", "uk-UA",   "ru-RU",  "th-TH", "vi-VN",
        "id-ID", "ms-MY", "ar-SA", "ja-JP", "ko-KR", "zh-Hans", "zh-Hant"};
    return codes;
}

std::optional<std::string> tesseractCode(std::string_view localeIdentifier) {
    // Both separators occur in locale identifiers ("en_US" from the environment).
    std::string normalised(localeIdentifier);
    std::replace(normalised.begin(), normalised.end(), '_', '-');
    // "zh_Hant" arrives here as "zh-Hant" and gives chi_tra; cut down to "zh" first, it would give
    // chi_sim.
    if (auto whole = lookUp(normalised)) {
        return whole;
    }
    const auto dash = normalised.find('-');
    // Without a dash, find() returns npos and substr() keeps the whole string, so "de" still
    // works.
    std::string language = normalised.substr(0, dash);
    // Lowers ASCII letters only, independent of the process locale: "EN-gb" misses the whole
    // lookup, then matches as "en".
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lookUp(language);
}

std::filesystem::path dataFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
        return std::filesystem::path(prefix);
    }
    return std::filesystem::path("/usr/share/tesseract-ocr/5/tessdata");
}

bool isInstalled(std::string_view tesseractCode) {
    std::error_code error;
    // With the error code overload, a missing or unreachable file gives false instead of an
    // exception.
    return std::filesystem::is_regular_file(dataFolder() / (std::string(tesseractCode) + ".traineddata"),
                                            error);
}

std::string packageName(std::string_view tesseractCode) {
    std::string suffix(tesseractCode);
    // Debian package names allow no underscore, so chi_tra becomes tesseract-ocr-chi-tra.
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    return "tesseract-ocr-" + suffix;
}

} // namespace kp::RecognitionLanguages
