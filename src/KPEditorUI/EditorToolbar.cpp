#include "KPEditorUI/EditorToolbar.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorIcons.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/ToolController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <string>

namespace kp {

EditorToolbar::EditorToolbar(EditorParts& parts, QMainWindow& window) : QObject(&window), parts_(parts) {
    useEditorIconTheme();
    // Two bars on two lines: crop and the tools, by their icons, which all fit in the narrowest window
    // the editor opens as; and below them the zoom, copy and save items with their labels. Neither gives
    // way to an overflow menu: a tool out of sight takes two clicks, and hides which one is on.
    const auto makeBar = [&window](const QString& name, const char* identifier) {
        auto* bar = new QToolBar(name, &window);
        bar->setObjectName(QString::fromLatin1(identifier));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setIconSize(QSize(22, 22));
        bar->toggleViewAction()->setVisible(false);
        window.addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    tools_ = makeBar(QStringLiteral("Editor"), "editor");
    window.addToolBarBreak(Qt::TopToolBarArea);
    output_ = makeBar(QStringLiteral("Output"), "editorOutput");
    window.setContextMenuPolicy(Qt::NoContextMenu);

    QToolBar* bar = tools_;
    for (const EditorCommands::ToolbarEntry& entry : EditorCommands::toolbar()) {
        if (entry.command.empty()) {
            const bool flexible = entry.item == "flexible";
            // The first flexible space ends crop and the tools: the rest go on the output bar.
            if (flexible && bar == tools_) bar = output_;
            auto* space = new QWidget(bar);
            if (flexible)
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                space->setFixedWidth(12);
            bar->addWidget(space);
            continue;
        }
        const EditorCommand* command = EditorCommands::commandFor(entry.command);
        if (!command) continue;
        QAction* action = bar->addAction(editorIcon(command->icon), command->label);
        action->setObjectName(
            QString::fromUtf8(entry.item.data(), static_cast<qsizetype>(entry.item.size())));
        action->setToolTip(command->toolTip());
        action->setCheckable(command->tool.has_value());
        connect(action, &QAction::triggered, this, [this, command] {
            if (!command->available(parts_)) return;
            (command->click ? command->click : command->run)(parts_);
            // Qt has already toggled a checkable item: set back by the refresh when the tool stayed.
            parts_.refresh().markStale({EditorRefresh::View::toolbar});
        });
        // Fourteen labelled items would not fit a window of ordinary width: crop and the tools show their
        // icons, and their names and keys in the tooltip.
        if (bar == tools_)
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
                if (command->tool == AnnotationKind::conceal) addConcealMenu(*button);
            }
        items_.emplace_back(action->objectName(), action);
    }
    // No bar gives up room to the other, nor to a narrow window.
    for (QToolBar* each : {tools_, output_})
        each->setMinimumWidth(each->sizeHint().width());
}

QList<QAction*> EditorToolbar::actions() const {
    QList<QAction*> actions;
    for (const auto& [id, action] : items_)
        actions.append(action);
    return actions;
}

QAction* EditorToolbar::action(const QString& identifier) const {
    for (const auto& [id, action] : items_)
        if (id == identifier) return action;
    return nullptr;
}

void EditorToolbar::validate() {
    const auto& entries = EditorCommands::toolbar();
    for (const auto& [id, action] : items_) {
        const std::string item = id.toStdString();
        const auto entry =
            std::ranges::find(entries, std::string_view(item), &EditorCommands::ToolbarEntry::item);
        const EditorCommand* command =
            entry == entries.end() ? nullptr : EditorCommands::commandFor(entry->command);
        if (!command) continue;
        action->setEnabled(command->available(parts_));
        if (command->tool) action->setChecked(parts_.tools().tool() == EditorTool::draw(*command->tool));
    }
}

void EditorToolbar::addConcealMenu(QToolButton& button) {
    // Built as it opens, so that it checks the mode of what is selected then.
    auto* menu = new QMenu(&button);
    menu->setObjectName(QStringLiteral("concealModes"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        EditorCommands::fillConcealMenu(parts_, *menu);
        // A mode picked here is for drawing with: the tool is chosen with it, unless a concealment is
        // selected, which the mode changes.
        for (QAction* item : menu->actions())
            connect(item, &QAction::triggered, this, [this] {
                const std::optional<Annotation> selected = parts_.store().selectedAnnotation();
                if (!selected || !selected->body.as<ConcealBody>())
                    parts_.tools().setTool(EditorTool::draw(AnnotationKind::conceal));
            });
    });
    button.setMenu(menu);
    button.setPopupMode(QToolButton::MenuButtonPopup);
}

} // namespace kp
