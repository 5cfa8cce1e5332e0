#include "KPEditorUI/QtTextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kp {

bool QtTextClipboard::setText(const QString& text) {
    // Setting the text replaces every format the clipboard offered before.
    if (!qGuiApp) return false;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    return true;
}

} // namespace kp
