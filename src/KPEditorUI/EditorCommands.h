#pragma once
// Every command of the editor window, declared once: its title, icon, keys, the rule that enables it and
// its action. The toolbar, the main menu and the key dispatch are all built from this table, so a key shown
// in a menu is the key that runs that command, and a disabled command's key does nothing.

#include "KPAnnotations/AnnotationKind.h"
#include "KPAnnotations/ConcealBody.h"
#include "KPDocument/ShotDocument.h"
#include "KPImaging/RasterImage.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;

namespace kp {

class EditorParts;

struct EditorCommand {
    std::string_view identifier;
    QString title; // as the menus show it
    // The toolbar's shorter label and the theme icon; none for a command that is not on the toolbar.
    QString label;
    const char* icon = nullptr;
    // The first key is the one menus and tooltips show; the others answer too (Ctrl+= beside Ctrl++).
    QList<QKeySequence> keys;
    // None: always enabled.
    std::function<bool(EditorParts&)> can;
    std::function<void(EditorParts&)> run;
    // The toolbar item's click when it differs from `run` (a tool item toggles back to select).
    std::function<void(EditorParts&)> click;
    // A tool's command: shown checked on the toolbar while it is the current tool.
    std::optional<AnnotationKind> tool;
    // The menu's title as it stands now ("Undo Add Arrow"); none: always `title`.
    std::function<QString(EditorParts&)> currentTitle;

    // Whether the command may run now, by click or by menu.
    [[nodiscard]] bool available(EditorParts& editor) const;
    // Whether the command may run from the keyboard or the menu now: while a text is being typed on the
    // canvas, plain keys and Ctrl+C belong to the text field, and commands on them stand aside.
    [[nodiscard]] bool enabled(EditorParts& editor) const;
    [[nodiscard]] QKeySequence key() const { return keys.isEmpty() ? QKeySequence() : keys.first(); }
    // The toolbar tooltip: the label and, when there is one, the key in parentheses.
    [[nodiscard]] QString toolTip() const;
};

namespace EditorCommands {

// Every command in one list; identifiers are unique.
[[nodiscard]] const std::vector<EditorCommand>& all();
// None for an identifier that names no command.
[[nodiscard]] const EditorCommand* commandFor(std::string_view identifier);

// The toolbar's items, in order: (toolbar identifier, command identifier). An empty command identifier
// stands for a space: "fixed" or "flexible".
struct ToolbarEntry {
    std::string_view item;
    std::string_view command;
};
[[nodiscard]] const std::vector<ToolbarEntry>& toolbar();

// The commands that others start too: the application reads an editor's text, and adds a capture to it;
// the toolbar and the canvas's menu offer the concealment's modes.
void recogniseText(EditorParts& editor);
void append(EditorParts& editor, const RasterImage& image, AppendEdge edge);
// The concealment's mode: the selected one's when a concealment is selected, and the one new concealments
// get (EditorCommands+Conceal.cpp). Cycling goes pixelate, blur, cover, text only.
[[nodiscard]] ConcealMode concealMode(const EditorParts& editor);
void setConcealMode(EditorParts& editor, ConcealMode mode);
// The four modes as checkable items, the current one checked.
void fillConcealMenu(EditorParts& editor, QMenu& menu);
// Pictures placed from a file or the clipboard, and a code read off the shot (EditorCommands+Placing.cpp,
// EditorCommands+Recognition.cpp).
void placeImageFromFile(EditorParts& editor);
void placeImageFromClipboard(EditorParts& editor);
void recogniseCodes(EditorParts& editor);
// The gradient backdrop the editor offers beside the two presets.
[[nodiscard]] Backdrop gradientBackdrop();

} // namespace EditorCommands
} // namespace kp
