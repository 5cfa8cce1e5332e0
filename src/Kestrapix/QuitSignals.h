#pragma once
// SIGTERM and SIGINT (a session ending, kill, Ctrl+C in a terminal) end the application the way its Quit
// command does: through the event loop, so that a save in progress is finished and the tray icon goes.
// The handler only writes a byte to a pipe that the main thread watches. Once one arrived, the default
// action is back: a second signal ends the process at once.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kp {

class QuitSignals final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one instance at a time.
    QuitSignals();
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kp
