/*
 * Builds the Draw menu as plain data, with the editor's commands looked up by identifier. Entries
 * keep the order written here, and the Backdrop Style submenu has to be filled in before the list
 * that takes it in.
 */
#include "Kestrapix/MainMenuBuilder.h"

#include "KPEditorUI/EditorWindowController.h"

namespace kp::MainMenuBuilder {

MainMenuSection drawMenu() {
    MainMenuItem style;
    style.kind = MainMenuItem::Kind::submenu;
    style.title = QStringLiteral("Backdrop Style");
    // A submenu has no command behind it, so it needs a rule of its own: it opens wherever there
    // is an editor, and each style inside still follows its own command's rule. With the rule left
    // unset, enabled() would answer true even without an editor.
    style.isEnabled = [](const MainMenuContext& context) { return context.editor != nullptr; };
    style.items = {editorItem("backdropGradient"), editorItem("backdropPlain"), editorItem("backdropDark")};
    return {QStringLiteral("Draw"),
            {
                editorItem("toolSelect"),
                separator(),
                editorItem("toolArrow"),
                editorItem("toolLine"),
                editorItem("toolRectangle"),
                editorItem("toolOval"),
                editorItem("toolText"),
                editorItem("toolFreehand"),
                editorItem("toolHighlighter"),
                editorItem("toolConceal"),
                editorItem("toolCounter"),
                separator(),
                editorItem("duplicateAnnotation"),
                editorItem("deleteAnnotation"),
                editorItem("flattenAnnotations"),
                separator(),
                editorItem("toolSpotlight"),
                editorItem("toolMagnifier"),
                editorItem("toolRuler"),
                editorItem("placeImageFromFile"),
                editorItem("placeImageFromClipboard"),
                separator(),
                editorItem("toggleBackdrop"),
                std::move(style),
                editorItem("addCapture"),
            }};
}

} // namespace kp::MainMenuBuilder
