/*
 * Turns the program's arguments into a CommandLine or the first error found, and builds the help
 * and error texts. Two constant tables, one of options and one of capture actions, feed the
 * parser, the help and the error messages, so a name is spelled the same in each. The parser looks
 * options up in the first table and the value of the capture option in the second, which also
 * translates between action names and HotKeyID in both directions. Nothing is printed or run here:
 * the caller acts on the returned values.
 */
#include "Kestrapix/CommandLine.h"

#include <algorithm>
#include <array>

namespace kp {

namespace {

constexpr std::string_view captureOption = "capture";
constexpr std::string_view scrollProbeOption = "scroll-probe";

// An entry here is enough for the help and the lookup, but parse() also needs a branch for it:
// without one the option would be accepted and do nothing. The value text is only shown in the
// help; parse() does not consult it.
constexpr std::array options_{
    CommandLineOption{"h", "help", "", "Show this help and exit."},
    CommandLineOption{"v", "version", "", "Show the version and exit."},
    CommandLineOption{"", captureOption, "<action>",
                      "Run a capture action (below) in the running Kestrapix; without one, start Kestrapix "
                      "and run it there."},
    CommandLineOption{"", "diagnose", "",
                      "Print a diagnostics report, write it to Kestrapix-diagnostics.txt in "
                      "$XDG_STATE_HOME/kestrapix and exit."},
    CommandLineOption{"", scrollProbeOption, "[application]",
                      "Test how the front-most window of another application (or of the one named) scrolls, "
                      "write the findings to Kestrapix-scroll-probe.txt in $XDG_STATE_HOME/kestrapix and "
                      "exit."},
};

// In the order of the tray menu's commands.
constexpr std::array actions_{
    CommandLineAction{"area", HotKeyID::captureArea, "Capture an area of the screen."},
    CommandLineAction{"fullscreen", HotKeyID::captureFullscreen, "Capture the display under the pointer."},
    CommandLineAction{"window", HotKeyID::captureWindow, "Capture the active window."},
    CommandLineAction{"scrolling", HotKeyID::captureScrolling, "Capture a scrolling page."},
    CommandLineAction{"repeat", HotKeyID::captureRepeat, "Capture the last area again."},
    CommandLineAction{"delayed", HotKeyID::captureDelayed,
                      "Capture the display under the pointer after the delay set in Settings."},
    CommandLineAction{"text", HotKeyID::recogniseText, "Recognise the text in an area of the screen."},
};

// A string_view need not end in a null character, so the length is passed along.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Matches the long or the short name without telling which, so parse() checks the number of
// hyphens afterwards. The test for an empty short name matters for input such as "--=x", whose
// empty name would otherwise match the first option that has no short one.
const CommandLineOption* optionNamed(QStringView name) {
    const auto found = std::ranges::find_if(options_, [&](const CommandLineOption& option) {
        return name == fromView(option.name) ||
               (!option.shortName.empty() && name == fromView(option.shortName));
    });
    return found == options_.end() ? nullptr : &*found;
}

QString spelled(const CommandLineOption& option) {
    return QStringLiteral("--") + fromView(option.name);
}

// "area, fullscreen, … or text"
QString actionList(const QString& lastJoin) {
    QString list;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        // With seven actions, i = 6 is the last and gets the joining word: "area, fullscreen,
        // window, scrolling, repeat, delayed or text".
        if (i > 0) list += i + 1 == actions_.size() ? u' ' + lastJoin + u' ' : QStringLiteral(", ");
        list += fromView(actions_[i].name);
    }
    return list;
}

constexpr qsizetype lineWidth = 79;

// `said` after `lead`, the lead padded to `indent`, wrapped at word ends with the later lines indented.
QString wrapped(const QString& lead, qsizetype indent, const QString& said) {
    QString text = lead.leftJustified(indent);
    // At least two spaces must part the lead from the text. With an indent of 24 a lead of up to
    // 22 characters stays on the line; "  --scroll-probe [application]" has 30, so its description
    // starts on the next one. An empty lead is exempt, because at indent 0 it would otherwise put
    // a blank line first.
    if (!lead.isEmpty() && lead.size() > indent - 2) text = lead + u'\n' + QString(indent, u' ');
    qsizetype column = indent;
    bool first = true;
    for (const QString& word : said.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 counts the space before the word. From column 70 a word of 8 characters ends at 79
        // and fits, one of 9 wraps. The first word of a line is never wrapped, so a word wider
        // than the line overruns it instead of being split.
        if (!first && column + 1 + word.size() > lineWidth) {
            text += u'\n' + QString(indent, u' ');
            column = indent;
            first = true;
        }
        if (!first) {
            text += u' ';
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
    }
    return text + u'\n';
}

} // namespace

QString CommandLineError::message() const {
    switch (kind_) {
    case Kind::unknownOption:
        return QStringLiteral("unknown option \"%1\"").arg(subject_);
    case Kind::unexpectedValue:
        return QStringLiteral("option \"%1\" takes no value").arg(subject_);
    case Kind::missingValue:
        return QStringLiteral("option \"%1\" needs an action: %2")
            .arg(subject_, actionList(QStringLiteral("or")));
    case Kind::unknownAction:
        return QStringLiteral("unknown capture action \"%1\"; the actions are %2")
            .arg(subject_, actionList(QStringLiteral("and")));
    case Kind::unexpectedArgument:
        return QStringLiteral("unexpected argument \"%1\"").arg(subject_);
    }
    // Reached only if kind_ holds none of the kinds above.
    return {};
}

// The span points at a constant table of static storage, so callers may keep it.
std::span<const CommandLineOption> CommandLine::options() {
    return options_;
}

std::span<const CommandLineAction> CommandLine::captureActions() {
    return actions_;
}

// Pairs each action's command with the line that runs it, such as "kestrapix --capture area".
std::vector<std::pair<HotKeyID, QString>> CommandLine::actionCommands() {
    std::vector<std::pair<HotKeyID, QString>> commands;
    for (const CommandLineAction& action : actions_)
        commands.emplace_back(action.command, QStringLiteral("kestrapix --") + fromView(captureOption) +
                                                  u' ' + fromView(action.name));
    return commands;
}

// The match is exact and case-sensitive: "Area" finds nothing.
std::optional<HotKeyID> CommandLine::actionNamed(std::string_view name) {
    const auto found = std::ranges::find(actions_, name, &CommandLineAction::name);
    if (found == actions_.end()) return std::nullopt;
    return found->command;
}

// The view refers to a string literal in the table and stays valid after the call. A command that
// is no capture action gives none.
std::optional<std::string_view> CommandLine::actionName(HotKeyID command) {
    const auto found = std::ranges::find(actions_, command, &CommandLineAction::command);
    if (found == actions_.end()) return std::nullopt;
    return found->name;
}

std::expected<CommandLine, CommandLineError> CommandLine::parse(const QStringList& arguments) {
    using Kind = CommandLineError::Kind;
    CommandLine line;
    // Starts at 1 to skip the program's name. The body also advances the index when an option
    // takes the following argument as its value.
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString& argument = arguments[at];
        // A bare "--" is too short to be long and its second hyphen keeps it from being short, so
        // it ends as an unknown option, as does a lone "-". The size is tested before the
        // characters are indexed.
        const bool isLong = argument.startsWith(QStringLiteral("--")) && argument.size() > 2;
        const bool isShort = !isLong && argument.size() == 2 && argument[0] == u'-' && argument[1] != u'-';
        if (!isLong && !isShort) {
            // A single hyphen before a word is a mistaken long option, not a cluster of short ones.
            if (argument.startsWith(u'-'))
                return std::unexpected(CommandLineError(Kind::unknownOption, argument));
            return std::unexpected(CommandLineError(Kind::unexpectedArgument, argument));
        }
        const QString body = argument.mid(isLong ? 2 : 1);
        // Only long options are split at the sign: "--capture=area" has the body "capture=area",
        // equals is 7, the name is "capture" and the value starts at 8. The position counts from
        // the body, so cutting the whole argument adds 2 for the hyphens.
        const qsizetype equals = isLong ? body.indexOf(u'=') : -1;
        const QString name = equals < 0 ? body : body.left(equals);
        const CommandLineOption* option = optionNamed(name);
        // A short name given with two hyphens, or a long one with one, is not that option.
        if (!option || (isShort ? name != fromView(option->shortName) : name != fromView(option->name)))
            return std::unexpected(
                CommandLineError(Kind::unknownOption, equals < 0 ? argument : argument.left(equals + 2)));
        const QString given = spelled(*option);

        if (option->name == captureOption) {
            QString value;
            // An attached value wins even when empty: "--capture=" is a missing value and does not
            // take the next argument. Without the sign, a following argument that starts with a
            // hyphen is left alone, so "--capture --help" is a missing value too.
            if (equals >= 0) {
                value = body.mid(equals + 1);
            } else if (at + 1 < arguments.size() && !arguments[at + 1].startsWith(u'-')) {
                value = arguments[++at];
            }
            if (value.isEmpty()) return std::unexpected(CommandLineError(Kind::missingValue, given));
            const auto command = actionNamed(value.toStdString());
            if (!command) return std::unexpected(CommandLineError(Kind::unknownAction, value));
            // A repeated option overwrites the earlier action, so the last one counts.
            line.capture = command;
            continue;
        }
        if (equals >= 0) return std::unexpected(CommandLineError(Kind::unexpectedValue, given));
        // The flags are recorded side by side; which one takes precedence is left to the caller.
        if (option->name == "help") line.help = true;
        if (option->name == "version") line.version = true;
        if (option->name == "diagnose") line.diagnose = true;
        if (option->name == scrollProbeOption) {
            // The application's name is optional and comes from the next argument. An empty one is
            // not taken, and the loop then reports it as unexpected.
            line.scrollProbe = true;
            if (at + 1 < arguments.size() && !arguments[at + 1].isEmpty() &&
                !arguments[at + 1].startsWith(u'-'))
                line.application = arguments[++at];
        }
    }
    return line;
}

QString CommandLine::helpText() {
    // The descriptions start in one column for options and actions alike.
    constexpr qsizetype indent = 24;
    QString text = QStringLiteral("Usage: kestrapix [options]\n\n");
    // No lead and no indent: the description is simply wrapped to the line width.
    text += wrapped({}, 0, fromView(description));
    text += QStringLiteral("\nOptions:\n");
    for (const CommandLineOption& option : options_) {
        QString names = QStringLiteral("  ");
        if (!option.shortName.empty()) names += u'-' + fromView(option.shortName) + QStringLiteral(", ");
        names += QStringLiteral("--") + fromView(option.name);
        if (!option.value.empty()) names += u' ' + fromView(option.value);
        text += wrapped(names, indent, fromView(option.description));
    }
    text += QStringLiteral("\nCapture actions, for --capture:\n");
    for (const CommandLineAction& action : actions_)
        text += wrapped(QStringLiteral("  ") + fromView(action.name), indent, fromView(action.description));
    return text;
}

} // namespace kp
