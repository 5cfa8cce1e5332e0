/*
 * Checks the way from a program's help text to a roff manual page. HelpText::parse splits the text
 * into a usage line, a description and titled sections of entries, and ManPage turns these into
 * escaped roff. Some input is printed by a real QCommandLineParser, and some is literal text that
 * fixes layouts such as cut terms and blank lines. Default hot keys and template filling are
 * tested apart from the parser. parse and fill give back either a value or an error, so a result
 * has to be tested before it is read through.
 */
#include "KPManPage/HelpText.h"
#include "KPManPage/ManPage.h"
#include "KPX11/XkbKeyboardLayout.h"

#include <QCommandLineParser>

#include <gtest/gtest.h>

using namespace kp;

namespace {

// Help printed by Qt's own parser, so that the reader is held to the layout the program really prints.
QString qtHelp() {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Takes screenshots."));
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")});
    // The description is long enough for helpText() to break it over lines, which gives the parser
    // a wrapped row to join. The value name "action" is printed as part of the term, as --capture
    // <action>.
    parser.addOption(
        {QStringLiteral("capture"),
         QStringLiteral("Capture at once and exit; the action is one of area, window or fullscreen, "
                        "and a capture that is refused or cancelled ends with a status of its own."),
         QStringLiteral("action")});
    // With its two dashes this term is 58 characters long. It has to come back whole, however
    // helpText() fits it into the term column.
    parser.addOption({QStringLiteral("a-rather-long-option-name-that-takes-up-the-whole-column"),
                      QStringLiteral("Long.")});
    parser.addPositionalArgument(QStringLiteral("application"), QStringLiteral("The application."),
                                 QStringLiteral("[application]"));
    return parser.helpText();
}

} // namespace

TEST(HelpText, ReadsQtsHelpWithWrappedDescriptions) {
    const auto help = HelpText::parse(qtHelp());
    // The assertion ends the test on a failed parse, because the lines below read through help.
    ASSERT_TRUE(help) << help.error().toStdString();
    // Only the end is compared, since the front of Qt's usage line names the running executable.
    EXPECT_TRUE(help->usage.endsWith(" [options] [application]")) << help->usage.toStdString();
    EXPECT_EQ(help->description, "Takes screenshots.");
    // This has to be an ASSERT: indexing sections below would run past the end if one were
    // missing.
    ASSERT_EQ(help->sections.size(), 2u);
    EXPECT_EQ(help->sections[0].title, "Options");
    // Comparing whole vectors also checks the number and order of the rows. Wrapped description
    // lines must be joined with a single space.
    EXPECT_EQ(help->sections[0].entries,
              (std::vector<HelpText::Entry>{
                  {"-h, --help", "Show this help and exit."},
                  {"--capture <action>",
                   "Capture at once and exit; the action is one of area, window or fullscreen, and a capture "
                   "that is refused or cancelled ends with a status of its own."},
                  {"--a-rather-long-option-name-that-takes-up-the-whole-column", "Long."}}));
    EXPECT_EQ(help->sections[1].title, "Arguments");
    EXPECT_EQ(help->sections[1].entries, (std::vector<HelpText::Entry>{{"application", "The application."}}));
}

TEST(HelpText, ATermCutAtItsColumnAndARowWithoutDescription) {
    // The second row's term fills its 13-character column, so "-cut" on the next line belongs to
    // it and is joined without a space, although it looks like an option of its own. The term
    // --bare is shorter than the column, so the -q after it starts a new row.
    const auto help = HelpText::parse("Usage: kestrapix [options]\n\nOptions:\n  -v            Version.\n"
                                      "  --a-long-term What it does,\n"
                                      "  -cut          on two lines.\n  --bare\n  -q            Quiet.\n");
    ASSERT_TRUE(help) << help.error().toStdString();
    // Help that goes straight from the usage line to a table is valid and has an empty
    // description.
    EXPECT_EQ(help->description, "");
    EXPECT_EQ(help->sections[0].entries,
              (std::vector<HelpText::Entry>{{"-v", "Version."},
                                            {"--a-long-term-cut", "What it does, on two lines."},
                                            {"--bare", ""},
                                            {"-q", "Quiet."}}));
}

// The program's own table: a blank line after the usage, a term too long for the column on its own line.
TEST(HelpText, ReadsTheProgramsTableWithLongTermsOnTheirOwnLines) {
    const auto help =
        HelpText::parse("Usage: kestrapix [options]\n\nTakes screenshots.\n\nSee below:\n\n"
                        "Options:\n  -h, --help            Show this help.\n"
                        "  --scroll-probe [application]\n                        Test how a window\n"
                        "                        scrolls.\n\nCapture actions, for --capture:\n"
                        "  area                  An area.\n");
    ASSERT_TRUE(help) << help.error().toStdString();
    EXPECT_EQ(help->usage, "kestrapix [options]");
    // "See below:" ends in a colon like a section title, but a blank line follows it instead of
    // rows, so it stays in the description. The blank line between the two paragraphs is kept,
    // because ManPage::paragraphs splits on it.
    EXPECT_EQ(help->description, "Takes screenshots.\n\nSee below:");
    ASSERT_EQ(help->sections.size(), 2u);
    EXPECT_EQ(help->sections[0].entries,
              (std::vector<HelpText::Entry>{{"-h, --help", "Show this help."},
                                            {"--scroll-probe [application]", "Test how a window scrolls."}}));
    // The title loses its closing colon but keeps the comma, which matters for the heading checked
    // below.
    EXPECT_EQ(help->sections[1].title, "Capture actions, for --capture");
    EXPECT_EQ(help->sections[1].entries, (std::vector<HelpText::Entry>{{"area", "An area."}}));
    const QString page = ManPage::sections(*help);
    // Capitals stop at the comma, so the option name after it keeps the spelling a user has to
    // type.
    EXPECT_TRUE(page.contains(".SH CAPTURE ACTIONS, for \\-\\-capture\n")) << page.toStdString();
    // The value is set in italics inside a bold term: \fI opens it, \fB goes back to bold, and \fR
    // ends the term. With nothing after the value, the last two stand side by side.
    EXPECT_TRUE(page.contains("\\fB\\-\\-scroll\\-probe \\fI[application]\\fB\\fR\n")) << page.toStdString();
    EXPECT_EQ(ManPage::paragraphs(help->description), "Takes screenshots.\n.PP\nSee below:");
}

TEST(HelpText, RefusesWhatIsNotHelp) {
    // The refused texts are, in order: nothing at all, a line without "Usage:", a row with no
    // section title above it, an unindented line after a table's rows, and a usage line with no
    // table.
    for (const char* text :
         {"", "kestrapix 0.1\n", "Usage: kestrapix\n\n  --help  Help.\n",
          "Usage: kestrapix\n\nOptions:\n  -v  Version.\nstray words\n", "Usage: kestrapix\nNo tables.\n"})
        EXPECT_FALSE(HelpText::parse(QString::fromUtf8(text))) << text;
}

TEST(ManPage, EscapesWhatRoffWouldReadAsRequestsOrEscapes) {
    // A plain hyphen may be typeset as a hyphen character, while \- gives the minus sign that can
    // be copied into a shell.
    EXPECT_EQ(ManPage::escaped("--scroll-probe"), "\\-\\-scroll\\-probe");
    // In roff a backslash starts an escape, so a literal one is written \e.
    EXPECT_EQ(ManPage::escaped("C:\\path"), "C:\\epath");
    // A dot at the start of a line would make roff read the line as a request. The zero-width \&
    // in front prevents that, and quotes further along the line need no such guard.
    EXPECT_EQ(ManPage::escaped(".hidden and 'quoted'"), "\\&.hidden and 'quoted'");
    EXPECT_EQ(ManPage::escaped("$XDG_STATE_HOME/kestrapix"), "$XDG_STATE_HOME/kestrapix");
}

TEST(ManPage, EachRowOfTheHelpIsATaggedParagraph) {
    const auto help = HelpText::parse(qtHelp());
    ASSERT_TRUE(help);
    const QString page = ManPage::sections(*help);
    // The order of lines matters: .TP takes the next line as the tag and what follows as the
    // indented body.
    EXPECT_TRUE(page.startsWith(".SH OPTIONS\n.TP\n\\fB\\-h, \\-\\-help\\fR\nShow this help and exit.\n"))
        << page.toStdString();
    EXPECT_TRUE(page.contains("\\fB\\-\\-capture \\fI<action>\\fB\\fR\n")) << page.toStdString();
    EXPECT_TRUE(page.contains(".SH ARGUMENTS\n.TP\n\\fBapplication\\fR\nThe application.\n"));
}

TEST(ManPage, TheHotKeysAreTheDefaultBindings) {
    // A fixed layout keeps the key names below independent of the keyboard set up on the machine
    // that runs the test.
    const auto layout = XkbKeyboardLayout::fromNames("evdev", "pc105", "us");
    ASSERT_TRUE(layout);
    const auto rows = ManPage::defaultHotKeys(*layout);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (ManPage::HotKeyRow{"Capture area", "Ctrl+Shift+2"}));
    EXPECT_EQ(rows[6], (ManPage::HotKeyRow{"Recognise text (OCR)", "Ctrl+Shift+O"}));
    // A command without a default key keeps its row with an empty key, which hotKeys later prints
    // as "No key by default."
    EXPECT_EQ(rows[5], (ManPage::HotKeyRow{"Delayed capture", ""}));
    for (const auto& [command, key] : rows)
        EXPECT_FALSE(key.contains(u'?')) << command.toStdString() << ": " << key.toStdString();
    const QString text = ManPage::hotKeys(rows);
    EXPECT_TRUE(text.startsWith(".TP\n\\fBCapture area\\fR\nCtrl+Shift+2\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\\fBDelayed capture\\fR\nNo key by default.\n"));
}

TEST(ManPage, FillsEveryFieldAndRefusesAnUnknownOne) {
    const std::map<QString, QString> fields{{"VERSION", "0.1.0"}, {"SECTIONS", ".SH OPTIONS"}};
    // Only a name between two @ signs is a field, so the single @ in "mail@host" and the empty
    // pair "@@" pass through unchanged.
    EXPECT_EQ(ManPage::fill(".TH K 1 \"\" \"Kestrapix @VERSION@\"\n@SECTIONS@\nmail@host, @@\n", fields),
              ".TH K 1 \"\" \"Kestrapix 0.1.0\"\n.SH OPTIONS\nmail@host, @@\n");
    // An unknown name makes the whole fill fail instead of leaving the placeholder in the page,
    // and the error quotes it so that the misspelling can be found.
    const auto misspelt = ManPage::fill("@VERSOIN@", fields);
    ASSERT_FALSE(misspelt);
    EXPECT_TRUE(misspelt.error().contains("@VERSOIN@"));
}
