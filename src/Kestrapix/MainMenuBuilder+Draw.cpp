#include "Kestrapix/MainMenuBuilder.h"

#include "KPEditorUI/EditorWindowController.h"

namespace kp::MainMenuBuilder {
namespace {

MainMenuItem tool(const QString& title, Qt::Key key, AnnotationKind kind) {
    return editorCommand(title, QKeySequence(key), [kind](EditorWindowController& e) { e.chooseTool(kind); });
}

bool hasSelectedAnnotation(EditorWindowController& editor) {
    return editor.store().selectedAnnotation().has_value();
}

} // namespace

MainMenuSection drawMenu() {
    using E = EditorWindowController;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    MainMenuItem style;
    style.kind = MainMenuItem::Kind::submenu;
    style.title = QStringLiteral("Backdrop Style");
    style.isEnabled = [](const MainMenuContext& context) { return context.editor != nullptr; };
    style.items = {
        editorCommand(QStringLiteral("Gradient"), {}, [](E& e) { e.backdropGradient(); }),
        editorCommand(QStringLiteral("Light"), {}, [](E& e) { e.backdropPlain(); }),
        editorCommand(QStringLiteral("Dark"), {}, [](E& e) { e.backdropDark(); }),
    };
    return {
        QStringLiteral("Draw"),
        {
            editorCommand(QStringLiteral("Select"), QKeySequence(Qt::Key_V), [](E& e) { e.toolSelect(); }),
            separator(),
            tool(QStringLiteral("Arrow"), Qt::Key_A, AnnotationKind::arrow),
            tool(QStringLiteral("Line"), Qt::Key_L, AnnotationKind::line),
            tool(QStringLiteral("Rectangle"), Qt::Key_R, AnnotationKind::rectangle),
            tool(QStringLiteral("Oval"), Qt::Key_O, AnnotationKind::oval),
            tool(QStringLiteral("Text"), Qt::Key_T, AnnotationKind::text),
            tool(QStringLiteral("Freehand"), Qt::Key_D, AnnotationKind::freehand),
            tool(QStringLiteral("Highlighter"), Qt::Key_H, AnnotationKind::highlighter),
            tool(QStringLiteral("Blur / Conceal"), Qt::Key_B, AnnotationKind::conceal),
            tool(QStringLiteral("Counter"), Qt::Key_N, AnnotationKind::counter),
            separator(),
            editorCommand(
                QStringLiteral("Duplicate"), QKeySequence(QKeyCombination(ctrl, Qt::Key_D)),
                [](E& e) { e.duplicateAnnotation(); }, hasSelectedAnnotation),
            editorCommand(
                QStringLiteral("Delete Annotation"), QKeySequence(Qt::Key_Backspace),
                [](E& e) { e.deleteAnnotation(); }, hasSelectedAnnotation),
            editorCommand(
                QStringLiteral("Flatten Annotations"), QKeySequence(QKeyCombination(ctrl, Qt::Key_E)),
                [](E& e) { e.flattenAnnotations(); },
                [](E& e) { return e.store().annotations().count() > 0; }),
            separator(),
            tool(QStringLiteral("Spotlight"), Qt::Key_S, AnnotationKind::spotlight),
            tool(QStringLiteral("Magnifier"), Qt::Key_M, AnnotationKind::magnifier),
            tool(QStringLiteral("Ruler"), Qt::Key_U, AnnotationKind::ruler),
            editorCommand(QStringLiteral("Place Image\u2026"), QKeySequence(Qt::Key_I),
                          [](E& e) { e.placeImageFromFile(); }),
            editorCommand(QStringLiteral("Place Image from Clipboard"),
                          QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_I)),
                          [](E& e) { e.placeImageFromClipboard(); }),
            separator(),
            editorCommand(QStringLiteral("Backdrop"), QKeySequence(QKeyCombination(ctrl, Qt::Key_K)),
                          [](E& e) { e.toggleBackdrop(); }),
            std::move(style),
            editorCommand(QStringLiteral("Add Capture\u2026"),
                          QKeySequence(QKeyCombination(ctrl | Qt::ShiftModifier, Qt::Key_K)),
                          [](E& e) { e.addCapture(); }),
            separator(),
            stub(QStringLiteral("Snap to Objects")),
            stub(QStringLiteral("Snap to Similar Objects")),
        }};
}

} // namespace kp::MainMenuBuilder
