#include "Kestrapix/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kp {

namespace {

std::array<int, 2> wakeUp{-1, -1};
constexpr std::array quitSignals{SIGTERM, SIGINT};

void restoreDefaults() {
    for (int number : quitSignals)
        std::signal(number, SIG_DFL);
}

extern "C" void requestQuit(int) {
    restoreDefaults();
    const char byte = 'q';
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals() {
    if (::pipe2(wakeUp.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(wakeUp[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [] {
        char byte = 0;
        while (::read(wakeUp[0], &byte, 1) > 0) {
        }
        // exit(), not quit(): quit() asks every window to close first, and an editor with unsaved changes
        // would ask a question nobody at a logout is there to answer.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : quitSignals)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    restoreDefaults();
    notifier_.reset();
    for (int& fd : wakeUp) {
        if (fd >= 0) ::close(std::exchange(fd, -1));
    }
}

} // namespace kp
