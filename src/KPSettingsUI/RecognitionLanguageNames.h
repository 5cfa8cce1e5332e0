#pragma once
// The names the language picker shows for the recognition languages.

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

// Qt's name of the identifier's language with its territory or script, "German (Germany)"; the code
// itself when Qt knows no language by it.
[[nodiscard]] QString name(const QString& code);

// One option per offered language, sorted by label as plain text (case-sensitive, code point order);
// equal labels keep the table order. Each says whether the engine's data for it is installed.
[[nodiscard]] std::vector<Option> options();
[[nodiscard]] std::vector<Option> options(const std::vector<QString>& codes);

// What the picker shows for an option: its label, marked when the language has no data.
[[nodiscard]] QString shownLabel(const Option& option);

} // namespace kp::RecognitionLanguageNames
