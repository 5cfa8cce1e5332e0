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
    QString description; // the paragraphs between the usage line and the first table, parted by "\n\n"
    std::vector<Section> sections;

    // Reads the layout the help is printed in: a usage line, paragraphs, then headings ending in a colon,
    // each over indented rows whose descriptions all start in one column and continue on lines indented to
    // it (Qt's parser and the program's own table print it so). The text says what could not be read.
    [[nodiscard]] static std::expected<HelpText, QString> parse(const QString& text);
};

} // namespace kp
