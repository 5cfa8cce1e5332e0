#pragma once
// The executable's entry and the delegate that answers the application's life-cycle events.

#include "Kestrapix/AppEnvironment.h"

#include <memory>

namespace kp {

class AppDelegate final {
public:
    AppDelegate() = default;

    // Once the event loop turns: the one environment is made and started.
    void applicationDidFinishLaunching();
    // On quit: the Ctrl+Q filter and the tray icon go before the process ends.
    void applicationWillTerminate();
    // Closing the last window never ends the application.
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // A later launch reached this one.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    [[nodiscard]] AppEnvironment* environment() const { return environment_.get(); }

private:
    std::unique_ptr<AppEnvironment> environment_;
};

namespace KestrapixMain {
// Runs the tray application, or hands over to the copy already running; the process's exit status.
int main(int argc, char** argv);
} // namespace KestrapixMain

} // namespace kp
