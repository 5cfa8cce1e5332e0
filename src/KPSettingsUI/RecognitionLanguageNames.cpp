#include "KPSettingsUI/RecognitionLanguageNames.h"

#include "KPRecognition/RecognitionLanguages.h"

#include <QLocale>

#include <algorithm>

namespace kp::RecognitionLanguageNames {

QString name(const QString& code) {
    const QLocale locale(code);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return code;
    // Qt falls back to the C locale for a language it lacks, and to a likely territory for a bare one.
    const QString language = QLocale::languageToString(locale.language());
    const QStringList parts = QString(code).replace(u'_', u'-').split(u'-');
    const bool namesScript = parts.size() > 1 && parts[1].size() == 4;
    const QString detail = namesScript ? QLocale::scriptToString(locale.script())
                                       : QLocale::territoryToString(locale.territory());
    if (parts.size() < 2 || detail.isEmpty()) return language;
    return language + QStringLiteral(" (") + detail + u')';
}

std::vector<Option> options(const std::vector<QString>& codes) {
    std::vector<Option> result;
    result.reserve(codes.size());
    for (const QString& code : codes) {
        Option option{code, name(code), true, {}};
        const auto engineCode = RecognitionLanguages::tesseractCode(code.toStdString());
        option.hasData = engineCode && RecognitionLanguages::isInstalled(*engineCode);
        if (engineCode && !option.hasData)
            option.package = QString::fromStdString(RecognitionLanguages::packageName(*engineCode));
        result.push_back(std::move(option));
    }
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
