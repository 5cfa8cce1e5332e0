#pragma once
// The protocol of the helper processes that show a window for the X11 tests: the window's identifier is
// printed once it is shown, and the process runs until its stdin closes.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace kp::test {

// The test's side: starts the helper and waits up to ten seconds for the identifier; on destruction closes
// the helper's stdin and waits for it to end.
class ChildWindowProcess {
public:
    ChildWindowProcess(const QString& program, const QStringList& arguments) {
        process_.start(program, arguments);
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && timer.elapsed() < 10000)
            process_.waitForReadyRead(50);
        id_ = process_.readLine().trimmed().toUInt();
    }
    ~ChildWindowProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(1000);
    }
    ChildWindowProcess(const ChildWindowProcess&) = delete;
    ChildWindowProcess& operator=(const ChildWindowProcess&) = delete;

    // 0 when the helper printed none.
    std::uint32_t id() const { return id_; }

private:
    QProcess process_;
    std::uint32_t id_ = 0;
};

// The helper's side:

// prints `window`'s identifier after `announceDelayMs`, then quits `app` when stdin closes. `onRead` runs
// after every read of stdin, the last one included.
inline void serveUntilStdinCloses(QApplication& app, const QWidget& window, int announceDelayMs,
                                  std::function<void()> onRead = {}) {
    QTimer::singleShot(announceDelayMs, &app, [&window] {
        std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &app, [&app, onRead = std::move(onRead)] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
        if (onRead) onRead();
    });
}

} // namespace kp::test
