#pragma once
// Folds a burst of change signals into one update. Whoever watches several sources connects each of them to
// request(); the update runs once for the whole burst, however many requests came in: in the next turn of
// the event loop, or, with a settle interval, once no request has come for that long (a file written in
// steps, say). The update runs on the compressor's thread, and never after the compressor is gone.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kp {

class SignalCompressor final : public QObject {
    Q_OBJECT

public:
    explicit SignalCompressor(std::function<void()> update, QObject* parent = nullptr);
    // Each request starts the interval again: the update waits for the burst to settle.
    SignalCompressor(std::chrono::milliseconds settle, std::function<void()> update,
                     QObject* parent = nullptr);
    SignalCompressor(const SignalCompressor&) = delete;
    SignalCompressor& operator=(const SignalCompressor&) = delete;

    // Asks for the update; nothing more happens while one is already asked for.
    void request();
    // Runs the update now when one is asked for, and forgets the request.
    void flush();
    // Forgets the request, if any, without running the update.
    void cancel();
    [[nodiscard]] bool isPending() const { return pending_; }

private:
    std::function<void()> update_;
    std::chrono::milliseconds settle_{0};
    QTimer timer_;
    bool pending_ = false;
    // Counts the requests forgotten, so that a turn posted for one of them runs nothing.
    unsigned generation_ = 0;
};

} // namespace kp
