#pragma once
// The executable's command line: one table of options and capture actions, from which --help is printed
// (and a manual page can be made), and the reading of the arguments against it.

#include "Kestrapix/CommandLineAction.h"
#include "Kestrapix/CommandLineError.h"
#include "Kestrapix/CommandLineOption.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kp {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool diagnose = false;
    bool scrollProbe = false;
    std::optional<QString> application; // the window to probe, after --scroll-probe
    std::optional<HotKeyID> capture;    // --capture: handed to the running copy, or run once this one starts

    // `arguments` with the program's name first, as the process got them.
    [[nodiscard]] static std::expected<CommandLine, CommandLineError> parse(const QStringList& arguments);

    // The program, in the words of the usage line's description.
    static constexpr std::string_view description =
        "Kestrapix takes screenshots from the tray, by global hot keys and from the command line.";
    [[nodiscard]] static std::span<const CommandLineOption> options();
    [[nodiscard]] static std::span<const CommandLineAction> captureActions();
    [[nodiscard]] static std::optional<HotKeyID> actionNamed(std::string_view name);
    // The name a command is handed over by, where it has one.
    [[nodiscard]] static std::optional<std::string_view> actionName(HotKeyID command);
    // The whole command that runs each capture action, as a user binds it in the desktop's keyboard
    // settings ("kestrapix --capture area"), in the order of the actions.
    [[nodiscard]] static std::vector<std::pair<HotKeyID, QString>> actionCommands();
    // What --help prints.
    [[nodiscard]] static QString helpText();
};

} // namespace kp
