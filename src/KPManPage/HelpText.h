#pragma once
// The text `kestrapix --help` prints, read back into its parts, so that the manual page is made from the
// one text the program itself shows.

#include <QString>

#include <expected>
#include <vector>

namespace kp {

struct HelpText {
    // One row of a table: "-h, --help" and what it does, its wrapped lines joined by spaces.
    struct Entry {
        QString term;
        QString description;
        bool operator==(const Entry&) const = default;
    };
    // A table under its heading ("Options", "Arguments").
    struct Section {
        QString title;
        std::vector<Entry> entries;
        bool operator==(const Section&) const = default;
    };

    QString usage;       // what follows "Usage: "
    QString description; // the paragraph between the usage line and the first table
    std::vector<Section> sections;

    // Reads the layout Qt's parser prints the help in: a usage line, a paragraph, then headings ending in a
    // colon, each over indented rows whose descriptions all start in one column and continue on lines
    // indented to it. The text says what could not be read.
    [[nodiscard]] static std::expected<HelpText, QString> parse(const QString& text);
};

} // namespace kp
