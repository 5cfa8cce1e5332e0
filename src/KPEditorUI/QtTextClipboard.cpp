#include "KPEditorUI/QtTextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kp {

void QtTextClipboard::setText(const QString& text) {
    // Setting the text replaces every format the clipboard offered before.
    if (!qGuiApp) return;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace kp
