#include "KPEditorUI/EditorStatusLine.h"

#include <QFontMetrics>

namespace kp {

EditorStatusLine::EditorStatusLine(QWidget* parent) : QLabel(parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // In a narrow window a failure keeps its room and the state line gives way, onto more lines.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(leastLines * fontMetrics().lineSpacing() + 2 * margin());
}

void EditorStatusLine::setParts(const QStringList& parts) {
    if (parts == parts_ && !text().isEmpty()) return;
    parts_ = parts;
    relayout();
}

QString EditorStatusLine::fullText() const {
    return parts_.join(separator);
}

QStringList EditorStatusLine::linesFitting(int width) const {
    const QFontMetrics metrics(font());
    const int gap = metrics.horizontalAdvance(separator.toString());
    QStringList lines;
    QStringList line;
    int used = 0;
    for (const QString& part : parts_) {
        const int need = metrics.horizontalAdvance(part);
        if (!line.isEmpty() && used + gap + need > width) {
            lines << line.join(separator);
            line.clear();
            used = 0;
        }
        used += (line.isEmpty() ? 0 : gap) + need;
        line << part;
    }
    if (!line.isEmpty()) lines << line.join(separator);
    return lines;
}

void EditorStatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void EditorStatusLine::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    relayout();
}

void EditorStatusLine::relayout() {
    // Before the window is laid out the label has no width of its own: one line, until it has.
    const int room = isVisible() ? contentsRect().width() - 2 * margin() : QWIDGETSIZE_MAX;
    const QString shown = linesFitting(room).join(u'\n');
    if (shown != text()) setText(shown);
}

} // namespace kp
