#pragma once
// Every command of the editor window, declared once: its title, icon, keys, the rule that enables it and
// its action. The toolbar, the main menu and the key dispatch are all built from this table, so a key shown
// in a menu is the key that runs that command, and a disabled command's key does nothing.

#include "KPAnnotations/AnnotationKind.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kp {

class EditorWindowController;

struct EditorCommand {
    std::string_view identifier;
    QString title; // as the menus show it
    // The toolbar's shorter label and the theme icon; none for a command that is not on the toolbar.
    QString label;
    const char* icon = nullptr;
    // The first key is the one menus and tooltips show; the others answer too (Ctrl+= beside Ctrl++).
    QList<QKeySequence> keys;
    // None: always enabled.
    std::function<bool(EditorWindowController&)> can;
    std::function<void(EditorWindowController&)> run;
    // The toolbar item's click when it differs from `run` (a tool item toggles back to select).
    std::function<void(EditorWindowController&)> click;
    // A tool's command: shown checked on the toolbar while it is the current tool.
    std::optional<AnnotationKind> tool;
    // The menu's title as it stands now ("Undo Add Arrow"); none: always `title`.
    std::function<QString(EditorWindowController&)> currentTitle;

    // Whether the command may run now, by click or by menu.
    [[nodiscard]] bool available(EditorWindowController& editor) const;
    // Whether the command may run from the keyboard or the menu now: while a text is being typed on the
    // canvas, plain keys and Ctrl+C belong to the text field, and commands on them stand aside.
    [[nodiscard]] bool enabled(EditorWindowController& editor) const;
    [[nodiscard]] QKeySequence key() const { return keys.isEmpty() ? QKeySequence() : keys.first(); }
    // The toolbar tooltip: the label and, when there is one, the key in parentheses.
    [[nodiscard]] QString toolTip() const;
};

namespace EditorCommands {

// Every command in one list; identifiers are unique.
[[nodiscard]] const std::vector<EditorCommand>& all();
// None for an identifier that names no command.
[[nodiscard]] const EditorCommand* find(std::string_view identifier);

// The toolbar's items, in order: (toolbar identifier, command identifier). An empty command identifier
// stands for a space: "fixed" or "flexible".
struct ToolbarEntry {
    std::string_view item;
    std::string_view command;
};
[[nodiscard]] const std::vector<ToolbarEntry>& toolbar();

} // namespace EditorCommands
} // namespace kp
