#include "Kestrapix/MainMenus.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "Kestrapix/CommandLine.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/MainMenuBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStringList>

#include <map>

namespace kp {

namespace {

QString commandList() {
    QStringList commands;
    for (const auto& [id, command] : CommandLine::actionCommands())
        commands << command;
    return commands.join(QStringLiteral(", "));
}

} // namespace

MainMenus::MainMenus(std::function<HotKeyCenter&()> hotKeys, KeyboardLayoutSource keyboardLayout,
                     Confirmations& confirmations)
    : hotKeys_(std::move(hotKeys)), keyboardLayout_(std::move(keyboardLayout)),
      confirmations_(confirmations) {}

std::map<HotKeyID, QKeySequence> MainMenus::heldHotKeys() {
    HotKeyCenter& center = hotKeys_();
    // Compiling the server's keymap is the dear part of naming a key: once for all of them.
    const std::optional<KeyboardLayout> layout = keyboardLayout_ ? keyboardLayout_() : std::nullopt;
    std::map<HotKeyID, QKeySequence> held;
    for (const auto& [id, binding] : center.bindings()) {
        // A combination another program holds never reaches us: showing it would promise a key that does
        // nothing.
        if (!center.isRegistered(id)) continue;
        // Where the desktop assigns the keys, its keys are the ones that fire; a description Qt cannot
        // read as keys is left out rather than guessed at.
        const std::optional<QString> assigned = center.assignedTrigger(id);
        const QKeySequence key = assigned ? keysOfTrigger(*assigned) : binding.menuKeyEquivalent(layout);
        if (!key.isEmpty()) held.emplace(id, key);
    }
    return held;
}

void MainMenus::install(MainMenuBuilder::Commands commands) {
    commands.captureKeys = heldHotKeys();
    commands_ = std::move(commands);
}

MainMenuBar& MainMenus::addMainMenu(QWidget& window, EditorWindowController* editor) {
    std::vector<MainMenuSection> menus = MainMenuBuilder::describe(commands_);
    // A window without an editor (the settings window) gets the menus that act on it or on the application:
    // the editor's would only sit there greyed out.
    if (!editor) {
        static const QStringList kept{QStringLiteral("Kestrapix"), QStringLiteral("Capture"),
                                      QStringLiteral("Window"), QStringLiteral("Help")};
        std::erase_if(menus, [](const MainMenuSection& menu) { return !kept.contains(menu.title); });
        // Without the File menu, Close and its Ctrl+W go first in the Window menu.
        for (MainMenuSection& menu : menus)
            if (menu.title == QStringLiteral("Window"))
                menu.items.insert(menu.items.begin(),
                                  {MainMenuBuilder::closeItem(), MainMenuBuilder::separator()});
    }
    // Owned by the window: it goes when the window goes.
    return *new MainMenuBar(std::move(menus), window, editor);
}

MainMenuBar& MainMenus::attachMainMenu(QWidget& window, EditorWindowController* editor,
                                       std::function<void(QMenuBar*)> install) {
    MainMenuBar& bar = addMainMenu(window, editor);
    install(bar.menuBar());
    std::erase_if(attachedMenus_, [](const AttachedMenu& menu) { return !menu.bar; });
    attachedMenus_.push_back({&bar, std::move(install)});
    return bar;
}

void MainMenus::followHotKeys() {
    // A recording, a reset or a removal changes several bindings and grabs in a row: one refresh after them.
    const auto schedule = [this] {
        if (refreshPending_) return;
        refreshPending_ = true;
        QMetaObject::invokeMethod(this, &MainMenus::refreshHotKeyMenus, Qt::QueuedConnection);
    };
    HotKeyCenter& center = hotKeys_();
    connect(&center, &HotKeyCenter::bindingsChanged, this, schedule);
    connect(&center, &HotKeyCenter::registrationsChanged, this, schedule);
    connect(&center, &HotKeyCenter::assignedTriggersChanged, this, schedule);
}

void MainMenus::refreshHotKeyMenus() {
    refreshPending_ = false;
    HotKeyCenter& center = hotKeys_();
    // While a shortcut is being recorded nothing is grabbed; the menus show the keys as they come back.
    if (center.isSuspended()) return;
    const std::map<HotKeyID, QKeySequence> held = heldHotKeys();

    if (onHeldKeys) onHeldKeys(held);

    if (held == commands_.captureKeys) return;
    commands_.captureKeys = held;
    // Each window's menu bar is built anew from the commands; the old one goes once the new one is in place.
    std::vector<AttachedMenu> menus = std::exchange(attachedMenus_, {});
    for (AttachedMenu& menu : menus) {
        if (!menu.bar) continue;
        const MainMenuContext context = menu.bar->context();
        if (!context.window) continue;
        const QPointer<QMenuBar> oldBar = menu.bar->menuBar();
        delete menu.bar.data();
        attachMainMenu(*context.window, context.editor, std::move(menu.install));
        if (oldBar) {
            oldBar->hide();
            oldBar->deleteLater();
        }
    }
}

void MainMenus::reportUnavailableHotKeys(
    const std::map<HotKeyID, HotKeyCenter::RegistrationResult>& results) {
    using Result = HotKeyCenter::RegistrationResult;
    const HotKeyCenter::Bindings& bindings = hotKeys_().bindings();
    const std::optional<KeyboardLayout> layout = keyboardLayout_ ? keyboardLayout_() : std::nullopt;
    QStringList taken, failed;
    bool noGlobalKeys = false;
    for (const auto& [id, result] : results) {
        if (result == Result::registered()) continue;
        // The desktop sets no global keys for programs at all: one notice says how to bind the commands.
        if (result.kind == Result::Kind::failed && result.status == HotKeyShim::unavailable) {
            noGlobalKeys = true;
            continue;
        }
        QString name = HotKeyIDs::label(id);
        if (const auto binding = bindings.find(id); binding != bindings.end())
            name += QStringLiteral(" (") + binding->second.displayString(layout) + u')';
        (result.kind == Result::Kind::alreadyTakenBySystem ? taken : failed) << name;
    }
    // Commands that had the combination of an earlier command, grouped by the command that kept it.
    QStringList duplicates;
    std::map<HotKeyID, QStringList> unboundBy;
    for (const auto& duplicate : hotKeys_().unboundDuplicates())
        unboundBy[duplicate.keptBy] << HotKeyIDs::label(duplicate.unbound);
    for (const auto& [keptBy, unbound] : unboundBy) {
        const auto binding = bindings.find(keptBy);
        const QString keys = binding != bindings.end() ? binding->second.displayString(layout) : QString();
        duplicates << QStringLiteral("%1 was set for %2 and also for %3, which now %4 no hot key.")
                          .arg(keys, HotKeyIDs::label(keptBy), unbound.join(QStringLiteral(", ")),
                               unbound.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"));
    }
    if (noGlobalKeys && taken.isEmpty() && failed.isEmpty()) {
        confirmations_.announceUntilKeysChange(
            QStringLiteral("This desktop has no global hot keys for Kestrapix"),
            QStringLiteral(
                "The desktop lets no program set keys of its own. Bind the capture commands in the "
                "desktop's keyboard settings instead: %1. Settings, Shortcuts has them ready to copy.")
                .arg(commandList()));
        return;
    }
    if (taken.isEmpty() && failed.isEmpty() && duplicates.isEmpty()) return;
    QStringList body = duplicates;
    if (!taken.isEmpty())
        body << QStringLiteral("Another program holds the keys of %1.").arg(taken.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        body << QStringLiteral("The keys of %1 could not be set up.").arg(failed.join(QStringLiteral(", ")));
    body << QStringLiteral("Choose other keys under Settings, Shortcuts.");
    confirmations_.announceUntilKeysChange(
        taken.size() + failed.size() + hotKeys_().unboundDuplicates().size() == 1
            ? QStringLiteral("A hot key is not available")
            : QStringLiteral("Some hot keys are not available"),
        body.join(u' '));
}

} // namespace kp
