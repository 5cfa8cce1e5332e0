#pragma once
// One capture at a time: a command takes the slot for the life of its capture, and a second command that
// finds it taken does nothing. Main thread only.

#include <memory>
#include <optional>
#include <utility>

namespace kp {

// The slot held by one capture, given back when the hold goes or ends. A hold may outlive the slot it
// came from (a capture's task resumed after the application went): it then gives back nothing.
class CaptureHold final {
public:
    CaptureHold(CaptureHold&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    CaptureHold& operator=(CaptureHold&& other) noexcept {
        if (this != &other) {
            end();
            held_ = std::exchange(other.held_, nullptr);
        }
        return *this;
    }
    CaptureHold(const CaptureHold&) = delete;
    CaptureHold& operator=(const CaptureHold&) = delete;
    ~CaptureHold() { end(); }

    // The capture is over: the slot is free from now on, before the hold itself goes.
    void end() {
        if (held_) *std::exchange(held_, nullptr) = false;
    }

private:
    friend class CaptureSlot;
    explicit CaptureHold(std::shared_ptr<bool> held) : held_(std::move(held)) { *held_ = true; }
    std::shared_ptr<bool> held_;
};

class CaptureSlot final {
public:
    CaptureSlot() = default;
    CaptureSlot(const CaptureSlot&) = delete;
    CaptureSlot& operator=(const CaptureSlot&) = delete;

    // The slot for a new capture; none while another capture holds it.
    [[nodiscard]] std::optional<CaptureHold> take() {
        if (*held_) return std::nullopt;
        return CaptureHold(held_);
    }
    [[nodiscard]] bool isHeld() const { return *held_; }

private:
    std::shared_ptr<bool> held_ = std::make_shared<bool>(false);
};

} // namespace kp
