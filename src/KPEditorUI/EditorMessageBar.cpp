/*
 * Lays out two independent message labels in one row: a note that a timer clears, and a failure
 * that remains until it is dismissed. The labels' own texts are the state that note() and
 * failure() report, so hiding a label goes together with clearing it.
 */
#include "KPEditorUI/EditorMessageBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace kp {

EditorMessageBar::EditorMessageBar(QWidget* parent)
    : QWidget(parent), note_(new QLabel(this)), failure_(new QLabel(this)), dismiss_(new QToolButton(this)),
      noteTimer_(new QTimer(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(note_);
    layout->addWidget(failure_);
    layout->addWidget(dismiss_);

    // Hidden explicitly, so that showing the bar does not bring up empty labels.
    for (QLabel* label : {note_, failure_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->hide();
    }
    failure_->setObjectName(QStringLiteral("editorFailure"));
    // Red on the status bar's own background, bold, so that it reads as a failure in light and dark themes.
    failure_->setStyleSheet(QStringLiteral("QLabel { color: #d93025; font-weight: bold; }"));
    dismiss_->setObjectName(QStringLiteral("dismissFailure"));
    dismiss_->setText(QStringLiteral("Dismiss"));
    dismiss_->setToolTip(QStringLiteral("Dismiss this message"));
    dismiss_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    dismiss_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    dismiss_->setAutoRaise(true);
    dismiss_->hide();
    connect(dismiss_, &QToolButton::clicked, this, &EditorMessageBar::dismissFailure);

    noteTimer_->setSingleShot(true);
    connect(noteTimer_, &QTimer::timeout, this, [this] {
        note_->clear();
        note_->hide();
    });
}

void EditorMessageBar::showNote(const QString& text) {
    note_->setText(text);
    note_->show();
    // Starting a running timer restarts it: a note shown 3 s after another replaces it and stays
    // until 7 s, not 4 s.
    noteTimer_->start(noteDuration);
}

void EditorMessageBar::showFailure(const QString& text) {
    failure_->setText(text);
    // The tooltip repeats the text, for a failure too long for the space the bar gets.
    failure_->setToolTip(text);
    failure_->show();
    dismiss_->show();
}

void EditorMessageBar::dismissFailure() {
    failure_->clear();
    failure_->hide();
    dismiss_->hide();
}

QString EditorMessageBar::note() const {
    return note_->text();
}

QString EditorMessageBar::failure() const {
    return failure_->text();
}

} // namespace kp
