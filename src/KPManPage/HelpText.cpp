/*
 * Parses the help in two passes over one list of lines: first the paragraphs up to the first
 * heading, then one section for each heading. Within a section, the column where the descriptions
 * start is found first, and each row is then sorted by how its indent and length compare with that
 * column. A line that fits no rule ends the parse with an error instead of a partial result.
 */
#include "KPManPage/HelpText.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

#include <fmt/format.h>

namespace kp {

namespace {

// Counts spaces alone; a tab counts as text and ends the indent.
qsizetype indentOf(const QString& line) {
    qsizetype n = 0;
    while (n < line.size() && line[n] == u' ')
        ++n;
    return n;
}

void append(QString& text, const QString& more) {
    if (more.isEmpty()) return;
    if (!text.isEmpty()) text += u' ';
    text += more;
}

} // namespace

std::expected<HelpText, QString> HelpText::parse(const QString& text) {
    const QStringList lines = text.split(u'\n');
    static const QString usagePrefix = QStringLiteral("Usage: ");
    if (lines.isEmpty() || !lines.front().startsWith(usagePrefix))
        return std::unexpected(QStringLiteral("The help does not begin with \"Usage: \"."));
    HelpText help;
    help.usage = lines.front().mid(usagePrefix.size()).trimmed();
    const auto blank = [&](qsizetype i) { return lines[i].trimmed().isEmpty(); };
    // Gives lines.size() when only blank lines are left, so the result must be checked against a
    // bound before it is used as an index.
    const auto nextFilled = [&](qsizetype i) {
        while (i < lines.size() && blank(i))
            ++i;
        return i;
    };
    // A heading is a line at the margin ending in a colon, over an indented row.
    const auto isHeading = [&](qsizetype i) {
        const qsizetype next = nextFilled(i + 1);
        return indentOf(lines[i]) == 0 && lines[i].endsWith(u':') && next < lines.size() &&
               indentOf(lines[next]) > 0;
    };

    qsizetype i = nextFilled(1);
    for (; i < lines.size() && !isHeading(i); ++i) {
        if (blank(i)) {
            // A run of blank lines makes a single break, because after the first one the text
            // already ends in a line feed.
            if (!help.description.isEmpty() && !help.description.endsWith(u'\n')) help.description += "\n\n";
            continue;
        }
        if (indentOf(lines[i]) > 0)
            return std::unexpected(QString::fromStdString(
                fmt::format("Line {} of the help is a row before any heading.", i + 1)));
        if (help.description.endsWith(u'\n'))
            help.description += lines[i].trimmed();
        else
            append(help.description, lines[i].trimmed());
    }
    // The blank line before the first heading leaves a break that parts nothing.
    while (help.description.endsWith(u'\n'))
        help.description.chop(1);

    // Every row of a table starts its description in one column, after two spaces or more. A term too long
    // for the column stands on a line of its own, over its description; or, as Qt's parser prints it, is
    // cut one space short of the column and goes on at the margin of the next line, beside the next line
    // of its description.
    static const QRegularExpression gap(QStringLiteral("\\S( {2,})\\S"));
    while (i < lines.size()) {
        // The first pass stops at a heading or at the end, so this can fail only after a section
        // has been read.
        if (!isHeading(i))
            return std::unexpected(QString::fromStdString(fmt::format(
                "Line {} of the help is neither a heading nor a row: {}", i + 1, lines[i].toStdString())));
        Section section{lines[i].chopped(1).trimmed(), {}};
        qsizetype end = i + 1;
        while (end < lines.size() && (blank(end) || indentOf(lines[end]) > 0))
            ++end;
        // The first row with a gap sets the column for its whole section. In "  -h, --help  Shows
        // help" the gap covers positions 12 and 13, so column is 14.
        qsizetype column = -1;
        for (qsizetype j = i + 1; j < end && column < 0; ++j)
            if (const auto match = gap.match(lines[j], indentOf(lines[j])); match.hasMatch())
                column = match.capturedEnd(1);
        if (column < 0) column = std::numeric_limits<qsizetype>::max(); // terms alone
        bool termCut = false;
        for (qsizetype j = i + 1; j < end; ++j) {
            if (blank(j)) continue;
            const QString& row = lines[j];
            const qsizetype indent = indentOf(row);
            if (indent >= column) {
                if (section.entries.empty())
                    return std::unexpected(
                        QString::fromStdString(fmt::format("Line {} of the help continues no row.", j + 1)));
                append(section.entries.back().description, row.trimmed());
                continue;
            }
            if (termCut) {
                // termCut is set only together with a new entry, so back() exists here. The rest
                // of the term is joined without a space, as the cut may fall inside a word.
                section.entries.back().term += row.left(column).trimmed();
                append(section.entries.back().description, row.mid(column).trimmed());
                termCut = false;
                continue;
            }
            const bool reachesColumn = row.size() > column;
            // The gap that set column is at least two spaces wide, so column - 2 cannot be
            // negative.
            if (reachesColumn && row.mid(column - 2, 2) == QStringLiteral("  ")) {
                section.entries.push_back({row.left(column).trimmed(), row.mid(column).trimmed()});
                continue;
            }
            // Tells a cut term from one that is merely too long. With column 14, "  --long-name
            // Sets the" has one space before the column; if "  =<value>    width" follows at the
            // same indent, the two become "--long-name=<value>" with "Sets the width". Otherwise
            // the whole row is taken as a term, and its description may follow at the column.
            const qsizetype next = nextFilled(j + 1);
            termCut =
                reachesColumn && row[column - 1] == u' ' && next < end && indentOf(lines[next]) == indent;
            if (termCut)
                section.entries.push_back({row.left(column).trimmed(), row.mid(column).trimmed()});
            else
                section.entries.push_back({row.trimmed(), {}});
        }
        help.sections.push_back(std::move(section));
        i = nextFilled(end);
    }
    if (help.sections.empty()) return std::unexpected(QStringLiteral("The help has no table of options."));
    return help;
}

} // namespace kp
