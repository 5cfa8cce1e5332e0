#pragma once
// The field that records one global shortcut. A click starts recording (a second click cancels); while
// recording it holds the keyboard, so every combination reaches it rather than the menus, the focus
// chain or the desktop, and the first key that is not a modifier decides: Escape cancels, any other key
// is handed over with the modifiers held.

#include "KPHotKeys/HotKeyBinding.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace kp {

class RecorderView final : public QWidget {
    Q_OBJECT

public:
    explicit RecorderView(QWidget* parent = nullptr);
    ~RecorderView() override;

    std::function<void()> onStart;
    std::function<void()> onCancel;
    std::function<void(HotKeyBinding)> onCapture;
    // The keyboard position of a key event's native scan code, from the keyboard layout; a key without
    // one cannot be recorded.
    std::function<std::optional<std::uint16_t>(std::uint32_t nativeScanCode)> positionOf;

    // Shows the row's text, or "Press a shortcut…" while recording.
    void apply(const QString& text, bool recording);

    [[nodiscard]] bool isRecording() const { return recording_; }
    [[nodiscard]] QString shownText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    static constexpr std::uint16_t escapeKeyCode = 53;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void handle(QKeyEvent* event);

    bool recording_ = false;
    QString text_;
};

} // namespace kp
