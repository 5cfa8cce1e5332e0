/*
 * Turns a click and the next key press into a shortcut, but decides nothing about its own state:
 * mouse and key handlers only call onStart, onCancel or onCapture. Only apply() changes
 * recording_, and it takes or releases the keyboard at that moment, so recording goes on after a
 * capture until apply() is called with false. While it is on, event() sends key presses straight
 * to handle(), which picks the callback. Painting, size and accessible name follow from the text
 * and state set last.
 */
#include "KPSettingsUI/RecorderView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kp {

namespace {

const QString recordingText = QStringLiteral("Press a shortcut…");
constexpr int fieldHeight = 24;
constexpr int fieldMinimumWidth = 130;

// The lock keys count as modifiers here too, so pressing Caps Lock during a recording neither ends
// it nor becomes the shortcut.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

RecorderView::RecorderView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

// A view destroyed in the middle of a recording gives up the grab that apply() took.
RecorderView::~RecorderView() {
    if (recording_) releaseKeyboard();
}

QString RecorderView::shownText() const {
    return recording_ ? recordingText : text_;
}

void RecorderView::apply(const QString& text, bool recording) {
    text_ = text;
    // The grab follows changes of state only, so a call that merely updates the text during a
    // recording does not grab again.
    if (recording != recording_) {
        recording_ = recording;
        if (recording) {
            setFocus(Qt::OtherFocusReason);
            grabKeyboard();
        } else {
            releaseKeyboard();
        }
    }
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

QSize RecorderView::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // Every field is as wide as the longest combination usually gets, so the rows line up.
    const int text = std::max({metrics.horizontalAdvance(text_), metrics.horizontalAdvance(recordingText),
                               metrics.horizontalAdvance(QStringLiteral("Meta+Ctrl+Alt+Shift+F12"))});
    // The 20 pixels leave 10 on either side of the centred text: a text 150 wide gives a field of
    // 170, while one 100 wide gives 120, which is raised to 130.
    return {std::max(fieldMinimumWidth, text + 20), fieldHeight};
}

QSize RecorderView::minimumSizeHint() const {
    return sizeHint();
}

bool RecorderView::event(QEvent* event) {
    if (recording_) {
        // While recording, a combination is a shortcut to record, not a menu's or the window's to take.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Tab and Backtab would otherwise move the focus before keyPressEvent sees them.
        if (event->type() == QEvent::KeyPress) {
            handle(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void RecorderView::keyPressEvent(QKeyEvent* event) {
    if (!recording_) return QWidget::keyPressEvent(event);
    handle(event);
}

void RecorderView::handle(QKeyEvent* event) {
    event->accept();
    // Modifiers are skipped because they arrive as key presses of their own: Ctrl, then Shift,
    // then A captures once, at A, with both held. Skipping repeats keeps a key held down from
    // being captured again and again.
    if (event->isAutoRepeat() || isModifierKey(event->key())) return;
    // Without a positionOf callback the position is empty: Escape still cancels by its key, but
    // nothing can be captured.
    const auto position = positionOf ? positionOf(event->nativeScanCode()) : std::nullopt;
    if (event->key() == Qt::Key_Escape || position == escapeKeyCode) {
        if (onCancel) onCancel();
        return;
    }
    // A key this keyboard table has no position for cannot be grabbed by position; keep listening.
    if (!position) return;
    if (onCapture) onCapture(HotKeyBinding(*position, event->modifiers()));
}

void RecorderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (recording_) {
        if (onCancel) onCancel();
        return;
    }
    if (onStart) onStart();
    setFocus(Qt::MouseFocusReason);
}

void RecorderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    // A one-pixel line centred half a pixel in lies on whole device pixels at every scale.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 5, 5);
    painter.fillPath(outline, p.color(QPalette::Base));
    QColor border = recording_ ? p.color(QPalette::Highlight) : p.color(QPalette::Mid);
    painter.setPen(QPen(border, 1.0));
    painter.drawPath(outline);
    QColor ink = p.color(QPalette::Text);
    if (recording_) ink = p.color(QPalette::PlaceholderText);
    // Tested last, so a disabled field looks disabled even while recording.
    if (!isEnabled()) ink = p.color(QPalette::Disabled, QPalette::Text);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, shownText());
}

} // namespace kp
