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
