/*
 * Picks one of two Breeze icon themes by the darkness of the palette's window colour, and looks
 * icons up by name in the current theme. The theme is application-wide state in QIcon, and it is
 * chosen only when useEditorIconTheme runs, so a later palette change needs another call.
 */
#include "KPEditorUI/EditorIcons.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>

namespace kp {
namespace {

bool themeInstalled(const QString& name) {
    for (const QString& base : QIcon::themeSearchPaths())
        if (QDir(base + QLatin1Char('/') + name).exists(QStringLiteral("index.theme"))) return true;
    return false;
}

} // namespace

void useEditorIconTheme() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 1: a window of #202020 gives about 0.13 and counts as dark, #f0f0f0
    // about 0.94 and counts as light.
    const bool dark = window.lightnessF() < 0.5;
    const QString wanted = dark ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
    // When the wanted variant is not installed, the current theme stays.
    if (QIcon::themeName() != wanted && themeInstalled(wanted)) QIcon::setThemeName(wanted);
}

QIcon editorIcon(const char* name) {
    return QIcon::fromTheme(QString::fromLatin1(name));
}

const char* toolIconName(AnnotationKind kind) {
    switch (kind) {
    case AnnotationKind::arrow:
        return "draw-arrow";
    case AnnotationKind::line:
        return "draw-line";
    case AnnotationKind::rectangle:
        return "draw-rectangle";
    case AnnotationKind::oval:
        return "draw-ellipse";
    case AnnotationKind::text:
        return "draw-text";
    case AnnotationKind::freehand:
        return "draw-freehand";
    case AnnotationKind::highlighter:
        return "draw-highlight";
    case AnnotationKind::counter:
        return "format-list-ordered";
    case AnnotationKind::conceal:
        return "blurfx";
    case AnnotationKind::spotlight:
        return "flashlight-on";
    case AnnotationKind::magnifier:
        // Not "zoom-select": the theme draws it as the Fit item's "zoom-fit-best".
        return "zoom-pixels";
    case AnnotationKind::ruler:
        return "tool-measure";
    case AnnotationKind::imageOverlay:
        return "insert-image";
    }
    // Reached only by a value outside the cases above; without a default, a compiler can warn
    // about a new kind.
    return "";
}

} // namespace kp
