#include "KPEditorUI/TextEditingOverlay.h"

#include <QKeyEvent>

#include <utility>

namespace kp {

TextEditingOverlay::TextEditingOverlay(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(0, 0, 0, 0);
    hide();
    connect(this, &QLineEdit::returnPressed, this, &TextEditingOverlay::finish);
}

void TextEditingOverlay::open() {
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // After the last code unit, so that a text ending in a surrogate pair keeps it whole.
    setCursorPosition(static_cast<int>(text().size()));
    deselect();
}

void TextEditingOverlay::finish() {
    if (isHidden()) return;
    const QString value = text();
    auto commit = std::exchange(onCommit, nullptr);
    onCancel = nullptr;
    // Hiding the field may take the focus away; that second end finds it hidden and does nothing.
    hide();
    clear();
    if (commit) commit(value);
}

void TextEditingOverlay::abandon() {
    if (isHidden()) return;
    auto cancel = std::exchange(onCancel, nullptr);
    onCommit = nullptr;
    hide();
    clear();
    if (cancel) cancel();
}

bool TextEditingOverlay::event(QEvent* event) {
    // Tab ends the edit like Return; it is the field's, before any shortcut or focus move sees it.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->accept();
            if (event->type() == QEvent::KeyPress) finish();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TextEditingOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        abandon();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextEditingOverlay::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    finish();
}

} // namespace kp
