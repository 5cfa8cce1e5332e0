#include "KPBase/SignalCompressor.h"

#include <utility>

namespace kp {

SignalCompressor::SignalCompressor(std::function<void()> update, QObject* parent)
    : SignalCompressor(std::chrono::milliseconds(0), std::move(update), parent) {}

SignalCompressor::SignalCompressor(std::chrono::milliseconds settle, std::function<void()> update,
                                   QObject* parent)
    : QObject(parent), update_(std::move(update)), settle_(settle) {
    timer_.setSingleShot(true);
    timer_.setInterval(settle_);
    connect(&timer_, &QTimer::timeout, this, &SignalCompressor::flush);
}

void SignalCompressor::request() {
    if (settle_.count() > 0) {
        pending_ = true;
        timer_.start();
        return;
    }
    if (std::exchange(pending_, true)) return;
    // Posted as an event, as a zero-delay single shot is: the next round of event handling runs it, after
    // whatever was already posted.
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_] {
            if (generation == generation_) flush();
        },
        Qt::QueuedConnection);
}

void SignalCompressor::flush() {
    if (!std::exchange(pending_, false)) return;
    ++generation_;
    timer_.stop();
    if (update_) update_();
}

void SignalCompressor::cancel() {
    if (!std::exchange(pending_, false)) return;
    ++generation_;
    timer_.stop();
}

} // namespace kp
