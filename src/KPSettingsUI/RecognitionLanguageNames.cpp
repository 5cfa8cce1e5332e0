/*
 * Turns language codes into readable names through ICU and builds the sorted list of languages to
 * choose from, marking which have recognition data installed. A code passes from a language tag to
 * an ICU locale id and then to a display name. Where ICU cannot read the code or has no name for
 * its language, the code itself serves as the label, so the entry stays in the list.
 */
#include "KPSettingsUI/RecognitionLanguageNames.h"

#include "KPRecognition/RecognitionLanguages.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <string>

namespace kp::RecognitionLanguageNames {

namespace {

// ICU's form of a language tag ("zh-Hant" becomes "zh_Hant"); empty when ICU cannot read it.
std::string icuLocaleID(const QString& tag) {
    std::array<char, ULOC_FULLNAME_CAPACITY> id{};
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray bytes = tag.toLatin1();
    int32_t parsed = 0;
    const int32_t length = uloc_forLanguageTag(bytes.constData(), id.data(), id.size(), &parsed, &status);
    // ICU reads as much of a tag as is well formed and reports how far it came: for "en-!!" it
    // stops after 2 of 5 characters, so the tag is refused rather than shortened to "en".
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || parsed != bytes.size()) return {};
    return std::string(id.data(), static_cast<std::size_t>(length));
}

// The language the names are written in: the C locale (no language chosen) reads as English.
std::string displayLocaleID(const QLocale& in) {
    if (in.language() == QLocale::C || in.language() == QLocale::AnyLanguage) return "en";
    const std::string id = icuLocaleID(in.bcp47Name());
    return id.empty() ? std::string("en") : id;
}

using NameFunction = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// A name that does not fit the 256 units gives an error and so an empty string, not a cut one.
QString icuName(NameFunction function, const std::string& id, const std::string& displayLocale) {
    std::array<UChar, 256> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(id.c_str(), displayLocale.c_str(), buffer.data(), buffer.size(), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

} // namespace

QString name(const QString& code, const QLocale& in) {
    // A language tag is written with hyphens, so a code such as "zh_Hant" is read as "zh-Hant".
    const std::string id = icuLocaleID(QString(code).replace(u'_', u'-'));
    if (id.empty()) return code;
    std::array<char, ULOC_LANG_CAPACITY> language{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(id.c_str(), language.data(), language.size(), &status);
    if (U_FAILURE(status) || language[0] == '\0') return code;
    // Where its data has no name for the language, ICU gives back the language's own code.
    const std::string displayLocale = displayLocaleID(in);
    const QString languageName = icuName(&uloc_getDisplayLanguage, id, displayLocale);
    if (languageName.isEmpty() ||
        languageName.compare(QLatin1String(language.data()), Qt::CaseInsensitive) == 0)
        return code;
    const QString full = icuName(&uloc_getDisplayName, id, displayLocale);
    return full.isEmpty() ? languageName : full;
}

std::vector<Option> options(const std::vector<QString>& codes) {
    std::vector<Option> result;
    result.reserve(codes.size());
    for (const QString& code : codes) {
        Option option{code, name(code), true, {}};
        // Without an engine code hasData is false and package stays empty; with one, package is
        // filled only if the data is not installed.
        const auto engineCode = RecognitionLanguages::tesseractCode(code.toStdString());
        option.hasData = engineCode && RecognitionLanguages::isInstalled(*engineCode);
        if (engineCode && !option.hasData)
            option.package = QString::fromStdString(RecognitionLanguages::packageName(*engineCode));
        result.push_back(std::move(option));
    }
    // Capitals sort before small letters, so an unnamed language shown as "xx" comes after "Zulu".
    // Equal labels keep the order of the codes.
    std::stable_sort(result.begin(), result.end(), [](const Option& a, const Option& b) {
        return QString::compare(a.label, b.label, Qt::CaseSensitive) < 0;
    });
    return result;
}

QString shownLabel(const Option& option) {
    return option.hasData ? option.label : option.label + QStringLiteral(" \u2014 no language data");
}

std::vector<Option> options() {
    std::vector<QString> codes;
    for (const std::string& code : RecognitionLanguages::catalogue())
        codes.push_back(QString::fromStdString(code));
    return options(codes);
}

} // namespace kp::RecognitionLanguageNames
