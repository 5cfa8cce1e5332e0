/*
 * Turns the help text and the hot keys into roff and sets finished values into a page source.
 * Plain text goes through escaped() before fonts and macros are put around it, so that the
 * backslashes added here keep their meaning. fill() inserts its values unchanged, so they must be
 * roff already when they are handed over.
 */
#include "KPManPage/ManPage.h"

#include "KPBase/EnumCases.h"
#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/HotKeyID.h"
#include "KPHotKeys/KeyboardLayout.h"

#include <QRegularExpression>

namespace kp::ManPage {

namespace {

// A term's names in bold and its placeholders ("<action>", "[application]") in italics.
QString term(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("(<[^>]*>|\\[[^\\]]*\\])"));
    // Escaping comes first, or the font codes added below would be escaped too. A placeholder ends
    // by going back to bold, since the rest of the term is bold: "--capture <action>" gives
    // \fB\-\-capture \fI<action>\fB\fR.
    QString body = escaped(text);
    body.replace(placeholder, QStringLiteral("\\fI\\1\\fB"));
    return QStringLiteral("\\fB") + body + QStringLiteral("\\fR");
}

// Section names are written in capitals; what follows a comma ("for --capture") names things as they are
// typed.
QString heading(const QString& title) {
    const qsizetype comma = title.indexOf(u',');
    return comma < 0 ? title.toUpper() : title.left(comma).toUpper() + title.mid(comma);
}

} // namespace

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\e");
        else if (c == u'-')
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    // The zero-width \& keeps a leading period or apostrophe from being read as a request. Only
    // the start of the string is looked at, so the text should be a single line.
    if (out.startsWith(u'.') || out.startsWith(u'\'')) out.prepend(QStringLiteral("\\&"));
    return out;
}

QString paragraphs(const QString& text) {
    QStringList parts;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
        parts << escaped(paragraph);
    return parts.join(QStringLiteral("\n.PP\n"));
}

QString sections(const HelpText& help) {
    QString out;
    for (const auto& section : help.sections) {
        // Capitals are made before escaping; toUpper() on escaped text would also change the
        // letter in \e.
        out += QStringLiteral(".SH ") + escaped(heading(section.title)) + u'\n';
        for (const auto& entry : section.entries) {
            // .TP takes the next line as the tag and what follows as its body, so term and
            // description need lines of their own.
            out += QStringLiteral(".TP\n") + term(entry.term) + u'\n';
            if (!entry.description.isEmpty()) out += escaped(entry.description) + u'\n';
        }
    }
    return out;
}

std::vector<HotKeyRow> defaultHotKeys(const KeyboardLayout& layout) {
    std::vector<HotKeyRow> rows;
    for (HotKeyID id : allCases<HotKeyID>) {
        const auto binding = HotKeyIDs::defaultBinding(id);
        // A command without a default gets an empty string, which hotKeys() prints as "No key by
        // default."
        rows.emplace_back(HotKeyIDs::label(id), binding ? binding->displayString(layout) : QString());
    }
    return rows;
}

QString hotKeys(const std::vector<HotKeyRow>& rows) {
    QString out;
    for (const auto& [command, key] : rows) {
        out += QStringLiteral(".TP\n\\fB") + escaped(command) + QStringLiteral("\\fR\n");
        out += key.isEmpty() ? QStringLiteral("No key by default.\n") : escaped(key) + u'\n';
    }
    return out;
}

std::expected<QString, QString> fill(const QString& source, const std::map<QString, QString>& fields) {
    static const QRegularExpression field(QStringLiteral("@([A-Z_]+)@"));
    QString out;
    qsizetype from = 0;
    // Matches are sought in the source alone, so an "@NAME@" inside an inserted value is left as
    // it is.
    for (auto it = field.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        const auto value = fields.find(match.captured(1));
        if (value == fields.end())
            return std::unexpected(QStringLiteral("The page names the unknown field @") + match.captured(1) +
                                   u'@');
        out += source.mid(from, match.capturedStart() - from);
        out += value->second;
        // Moves past the closing "@". In "a@X@b" the match covers positions 1 to 3, so from
        // becomes 4 and the tail "b" is copied after the loop.
        from = match.capturedEnd();
    }
    out += source.mid(from);
    return out;
}

} // namespace kp::ManPage
