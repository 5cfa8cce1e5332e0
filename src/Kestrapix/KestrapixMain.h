#pragma once
// The executable's entry and the application's answers to its life-cycle events.

#include "Kestrapix/AppEnvironment.h"
#include "Kestrapix/CommandLine.h"

#include <QStringList>

#include <expected>
#include <memory>
#include <optional>

namespace kp {

class Application final {
public:
    Application() = default;

    // Once the event loop turns: the one environment is made and started.
    void started();
    // On quit: the Ctrl+Q filter and the tray icon go before the process ends.
    void aboutToQuit();
    // Closing the last window never ends the application.
    static constexpr bool quitsOnLastWindowClosed() { return false; }
    // A capture action from the command line, of this launch or of a later one.
    void run(HotKeyID command);
    // A later launch reached this one.
    bool reopened(bool hasVisibleWindows);

    [[nodiscard]] AppEnvironment* environment() const { return environment_.get(); }

private:
    std::unique_ptr<AppEnvironment> environment_;
};

namespace KestrapixMain {
// --help, --version and mistakes in the arguments: the exit status once they are answered, else none and
// the application starts.
std::optional<int> answerCommandLine(const std::expected<CommandLine, CommandLineError>& line);
// Whether a window the user could bring forward is showing: the tray's icon, menus and tooltips do not count.
[[nodiscard]] bool hasVisibleWindows();
// Runs the tray application, or hands over to the copy already running; the process's exit status.
int main(int argc, char** argv);
} // namespace KestrapixMain

} // namespace kp
