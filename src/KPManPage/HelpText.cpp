#include "KPManPage/HelpText.h"

#include <QRegularExpression>
#include <QStringList>

#include <fmt/format.h>

namespace kp {

namespace {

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
    qsizetype i = 1;
    for (; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i)
        append(help.description, lines[i].trimmed());

    // Every row of a table starts its description in one column, the first after two spaces that follow
    // a term; a term too long for it is cut one space short of the column and goes on at the start of the
    // next line, beside the description's next line.
    static const QRegularExpression separator(QStringLiteral("\\S( {2,})\\S"));
    for (; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty()) continue;
        if (indentOf(line) > 0)
            return std::unexpected(QString::fromStdString(
                fmt::format("Line {} of the help is a row before any heading.", i + 1)));
        if (!line.endsWith(u':'))
            return std::unexpected(QString::fromStdString(fmt::format(
                "Line {} of the help is neither a heading nor a row: {}", i + 1, line.toStdString())));
        Section section{line.chopped(1).trimmed(), {}};
        qsizetype end = i + 1;
        while (end < lines.size() && (lines[end].trimmed().isEmpty() || indentOf(lines[end]) > 0))
            ++end;
        qsizetype column = -1;
        for (qsizetype j = i + 1; j < end && column < 0; ++j)
            if (const auto match = separator.match(lines[j], indentOf(lines[j])); match.hasMatch())
                column = match.capturedEnd(1);
        if (column < 0)
            return std::unexpected(QString::fromStdString(fmt::format(
                "The table \"{}\" of the help has no descriptions.", section.title.toStdString())));
        bool termFilledItsColumn = false;
        for (qsizetype j = i + 1; j < end; ++j) {
            const QString& row = lines[j];
            if (row.trimmed().isEmpty()) continue;
            if (indentOf(row) >= column) {
                if (section.entries.empty())
                    return std::unexpected(
                        QString::fromStdString(fmt::format("Line {} of the help continues no row.", j + 1)));
                append(section.entries.back().description, row.trimmed());
                continue;
            }
            const QString term = row.left(column).trimmed();
            const QString description = row.mid(column).trimmed();
            // The rest of a cut term, beside the next line of its description.
            if (termFilledItsColumn) {
                section.entries.back().term += term;
                append(section.entries.back().description, description);
                termFilledItsColumn = false;
                continue;
            }
            termFilledItsColumn = column >= 2 && row.size() >= column && row[column - 2] != u' ';
            section.entries.push_back({term, description});
        }
        help.sections.push_back(std::move(section));
        i = end - 1;
    }
    if (help.sections.empty()) return std::unexpected(QStringLiteral("The help has no table of options."));
    return help;
}

} // namespace kp
