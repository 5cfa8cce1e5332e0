#pragma once

#include <QLineEdit>

#include <functional>

namespace kp {

// The single-line field laid over a text annotation while it is typed on the canvas. One edit at a time:
// it ends once, either normally (Return, Tab, or the field losing the keyboard), which calls `onCommit` with
// the text, or abandoned (Escape), which calls `onCancel`.
class TextEditingOverlay final : public QLineEdit {
    Q_OBJECT

public:
    explicit TextEditingOverlay(QWidget* parent);

    std::function<void(const QString&)> onCommit;
    std::function<void()> onCancel;

    // Ends the edit normally; nothing when no edit is open.
    void finish();
    // Opens an edit: shows the field and gives it the keyboard with the caret after the last character.
    void open();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void abandon();
};

} // namespace kp
