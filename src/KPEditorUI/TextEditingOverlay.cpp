#include "KPEditorUI/TextEditingOverlay.h"

#include "KPAnnotations/TextBody.h"
#include "KPAnnotations/TextRenderer.h"
#include "KPDocument/DocumentStore.h"

#include <QKeyEvent>
#include <QPointer>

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

void TextEditingOverlay::prepare(DocumentStore& store, const Annotation& annotation,
                                 std::function<void()> ended) {
    const TextBody* body = annotation.body.as<TextBody>();
    // Only a text that was just placed starts empty (a committed empty text is removed), so an empty text
    // here is a new one: abandoning it removes it, abandoning an edit of an existing text keeps it as it was.
    const bool isNew = body->text.isEmpty();
    const Annotation before = annotation;
    // The canvas this field lies on; once it is gone, nothing is written.
    QPointer<QWidget> canvas(parentWidget());
    // A new text is placed and typed in one step: what is typed joins the entry that placed it, and a
    // new text left empty leaves no entry behind, so that one undo takes a typed text away whole.
    onCommit = [canvas, &store, before, isNew, ended](const QString& text) {
        if (!canvas) return;
        if (!text.isEmpty()) {
            const TextBody* old = before.body.as<TextBody>();
            Annotation edited = before;
            edited.body = AnyAnnotationBody(TextBody(text, old->origin, old->target, old->hasBackground));
            if (isNew) {
                store.completeAdded(edited, QStringLiteral("Edit Text"));
            } else {
                store.update(edited, QStringLiteral("Edit Text"));
            }
        } else if (isNew) {
            store.withdrawAdded(before.id);
        } else {
            store.select(before.id);
            store.deleteSelectedAnnotation();
        }
        ended();
    };
    onCancel = [canvas, &store, before, isNew, ended] {
        if (!canvas) return;
        if (isNew) store.withdrawAdded(before.id);
        ended();
    };

    const QColor fill = annotation.style.color.toQColor();
    // On the annotation's own colour the text must stay legible whether or not the box has a plate.
    const double luma = 0.2126 * fill.redF() + 0.7152 * fill.greenF() + 0.0722 * fill.blueF();
    const QColor ink = body->hasBackground || luma < 0.6 ? QColor(Qt::white) : QColor(Qt::black);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, fill);
    colours.setColor(QPalette::Window, fill);
    colours.setColor(QPalette::Text, ink);
    setPalette(colours);
    setText(body->text);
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
