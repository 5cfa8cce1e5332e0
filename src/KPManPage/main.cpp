// kestrapix-manpage PROGRAM SOURCE OUTPUT [NAME=VALUE...]: writes the manual page, asking the built
// program for its help text and filling the page source's fields with it, the default hot keys and the
// values given.
#include "KPManPage/HelpText.h"
#include "KPManPage/ManPage.h"
#include "KPX11/XkbKeyboardLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <cstdio>

namespace {

// Returns the exit code, so that main() can report an error and leave in one statement.
int fail(const QString& message) {
    std::fprintf(stderr, "kestrapix-manpage: %s\n", qPrintable(message));
    return 1;
}

// With its own final line feeds gone, a value ends the way the page source goes on after the
// field, with no empty line added.
QString withoutFinalLineFeed(QString text) {
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace

// Gathers and fills everything in memory and opens the output last, so an error on the way leaves
// an existing page untouched.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // arguments[0] is this tool itself, so three operands make a size of 4.
    if (arguments.size() < 4)
        return fail(QStringLiteral("usage: kestrapix-manpage PROGRAM SOURCE OUTPUT [NAME=VALUE...]"));

    QProcess program;
    // The program's error output passes straight through and stays out of the text that is parsed
    // below.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(arguments[1], {QStringLiteral("--help")});
    // The limit is two minutes, in milliseconds. A failed start also makes waitForFinished()
    // return false; a crash and a non-zero exit code are tested apart.
    if (!program.waitForFinished(120'000) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0)
        return fail(QStringLiteral("%1 --help did not answer: %2").arg(arguments[1], program.errorString()));
    const auto help = kp::HelpText::parse(QString::fromUtf8(program.readAllStandardOutput()));
    if (!help) return fail(help.error());

    // The bindings are keyboard positions: the page names them as the US layout labels its keys.
    const auto layout = kp::XkbKeyboardLayout::fromNames("evdev", "pc105", "us");
    if (!layout) return fail(QStringLiteral("xkbcommon could not compile the US keyboard layout."));

    QFile source(arguments[2]);
    if (!source.open(QIODevice::ReadOnly))
        return fail(arguments[2] + QStringLiteral(": ") + source.errorString());

    // Only the first word is set in bold: "kestrapix [options]" is split into "kestrapix" and
    // "[options]".
    const qsizetype space = help->usage.indexOf(u' ');
    const QString name = space < 0 ? help->usage : help->usage.left(space);
    const QString rest = space < 0 ? QString() : help->usage.mid(space + 1);
    std::map<QString, QString> fields{
        {QStringLiteral("SYNOPSIS"), QStringLiteral("\\fB") + kp::ManPage::escaped(name) +
                                         QStringLiteral("\\fR ") + kp::ManPage::escaped(rest)},
        {QStringLiteral("DESCRIPTION"), kp::ManPage::paragraphs(help->description)},
        {QStringLiteral("SECTIONS"), withoutFinalLineFeed(kp::ManPage::sections(*help))},
        {QStringLiteral("HOTKEYS"),
         withoutFinalLineFeed(kp::ManPage::hotKeys(kp::ManPage::defaultHotKeys(*layout)))},
    };
    // These come after the built-in fields, so a value given for a name such as SYNOPSIS replaces
    // the built-in one.
    for (qsizetype i = 4; i < arguments.size(); ++i) {
        // The first equals sign splits, so "A=b=c" sets A to "b=c". A missing sign gives -1 and an
        // empty name 0, and both are refused.
        const qsizetype equals = arguments[i].indexOf(u'=');
        if (equals <= 0) return fail(QStringLiteral("not NAME=VALUE: ") + arguments[i]);
        fields[arguments[i].left(equals)] = kp::ManPage::escaped(arguments[i].mid(equals + 1));
    }
    const auto page = kp::ManPage::fill(QString::fromUtf8(source.readAll()), fields);
    if (!page) return fail(arguments[2] + QStringLiteral(": ") + page.error());

    QSaveFile output(arguments[3]);
    if (!output.open(QIODevice::WriteOnly))
        return fail(arguments[3] + QStringLiteral(": ") + output.errorString());
    // The result needs no test here: QSaveFile remembers a failed write, and commit() then returns
    // false and leaves the target as it was.
    output.write(page->toUtf8());
    if (!output.commit()) return fail(arguments[3] + QStringLiteral(": ") + output.errorString());
    return 0;
}
