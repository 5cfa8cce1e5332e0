#pragma once
// The names the language picker shows for the recognition languages.

#include <QLocale>
#include <QString>

#include <vector>

namespace kp::RecognitionLanguageNames {

struct Option {
    QString code; // the stored locale identifier, "en-US"
    QString label;
    // Whether the engine's data for the language is installed; without it nothing is recognised in it.
    bool hasData = true;
    // The package that brings the data, when it is missing.
    QString package;
    bool operator==(const Option&) const = default;
};

// The identifier's display name in a language, by default the user's: "German (Germany)" in English,
// "Deutsch (Deutschland)" in German, from ICU's locale data; the code itself when ICU has no name for its
// language.
[[nodiscard]] QString name(const QString& code, const QLocale& in = QLocale());

// One option per offered language, named in the user's language and sorted by label as plain text
// (case-sensitive, code point order); equal labels keep the table order. Each says whether the engine's data
// for it is installed.
[[nodiscard]] std::vector<Option> options();
[[nodiscard]] std::vector<Option> options(const std::vector<QString>& codes);

// What the picker shows for an option: its label, marked when the language has no data.
[[nodiscard]] QString shownLabel(const Option& option);

} // namespace kp::RecognitionLanguageNames
