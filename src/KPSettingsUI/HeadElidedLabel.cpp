/*
 * Shows a text on one line, cut at its start so that the end of a long path stays visible. The
 * complete text is kept in fullText_ and shortened afresh from there on each change of text or
 * size, so widening the label brings hidden parts back.
 */
#include "KPSettingsUI/HeadElidedLabel.h"

#include <QFontMetrics>

namespace kp {

HeadElidedLabel::HeadElidedLabel(QWidget* parent) : QLabel(parent) {
    // Ignored lets the layout set the width, so a long path cannot widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void HeadElidedLabel::setFullText(const QString& text) {
    // The label's own text is tested too, so an unchanged path is still drawn if nothing is
    // showing yet.
    if (text == fullText_ && !QLabel::text().isEmpty()) return;
    fullText_ = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

QSize HeadElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…/Screenshots")),
            QLabel::minimumSizeHint().height()};
}

QSize HeadElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(fullText_) + 2, QLabel::sizeHint().height()};
}

void HeadElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void HeadElidedLabel::elide() {
    setText(fontMetrics().elidedText(fullText_, Qt::ElideLeft, contentsRect().width()));
}

} // namespace kp
