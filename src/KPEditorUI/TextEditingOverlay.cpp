#include "KPEditorUI/TextEditingOverlay.h"

#include "KPAnnotations/TextBody.h"
#include "KPAnnotations/TextRenderer.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include <utility>

namespace kp {

TextEditingOverlay::TextEditingOverlay(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(0, 0, 0, 0);
    hide();
    connect(this, &QLineEdit::returnPressed, this, &TextEditingOverlay::finish);
    connect(this, &QLineEdit::textChanged, this, &TextEditingOverlay::fit);
}

void TextEditingOverlay::lay(QPointF topLeft, double fontSize, double scale) {
    topLeft_ = topLeft;
    fontSize_ = fontSize;
    scale_ = scale;
    // The annotation's own face; a point size keeps the fraction a pixel size would round away.
    const double pixels = std::max(1.0, fontSize * scale);
    QFont face = TextRenderer::font(pixels, true);
    face.setPointSizeF(pixels * 72.0 / std::max(1, logicalDpiY()));
    setFont(face);
    fit();
}

int TextEditingOverlay::widthForText() const {
    // QLineEdit keeps a fixed 2-point margin on each side inside its text margins, and the caret needs
    // a point or two after the last character.
    constexpr int lineEditMargins = 2 * 2 + 2;
    const QMargins margins = textMargins();
    return fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + lineEditMargins;
}

void TextEditingOverlay::fit() {
    if (!(fontSize_ > 0)) return;
    const TextBody body(text(), ImagePoint::zero);
    const AnnotationStyle style{RGBAColor::white, 1, StrokeDash::solid, FillMode::none, fontSize_, 1};
    const ImageSize box = body.size(style);
    // The line starts where the annotation's padding ends, less the margin QLineEdit adds of its own.
    const int padding = std::max(
        0,
        static_cast<int>(std::lround(TextBody::paddingScale(fontSize_) * TextBody::paddingX * scale_)) - 2);
    setTextMargins(padding, 0, padding, 0);
    const int width = std::max(static_cast<int>(std::ceil(box.width.value * scale_)), widthForText());
    const int height =
        std::max(static_cast<int>(std::ceil(box.height.value * scale_)), fontMetrics().height() + 2);
    setGeometry(QRect(
        QPoint(static_cast<int>(std::lround(topLeft_.x())), static_cast<int>(std::lround(topLeft_.y()))),
        QSize(width, height)));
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
