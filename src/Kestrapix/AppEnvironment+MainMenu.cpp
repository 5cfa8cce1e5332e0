/*
 * Prepares the main menu's commands and the keys shown beside them, and tells the user about hot
 * keys that could not be had. installMainMenu stores one set of commands in mainMenuCommands_, and
 * addMainMenu describes a new bar from that set for each window, so the set has to be installed
 * before the first bar is made. The keys come from heldHotKeys, which asks the hot key centre what
 * is registered. reportUnavailableHotKeys works from the registration results and gathers every
 * problem into a single announcement.
 */
#include "Kestrapix/AppEnvironment.h"

#include "KPHotKeys/KeyboardLayout.h"
#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/MainMenuBar.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTabWidget>

#include <map>

namespace kp {

// A command without an entry in the result has no key to show: it is either not registered or its
// binding has no menu equivalent.
std::map<HotKeyID, QKeySequence> AppEnvironment::heldHotKeys() {
    HotKeyCenter& centre = hotKeys();
    // Compiling the server's keymap is the dear part of naming a key: once for all of them.
    const std::optional<KeyboardLayout> layout = KeyboardLayout::current();
    std::map<HotKeyID, QKeySequence> held;
    for (const auto& [id, binding] : centre.bindings()) {
        // A combination another program holds never reaches us: showing it would promise a key that does
        // nothing.
        if (!centre.isRegistered(id)) continue;
        const QKeySequence key = binding.menuKeyEquivalent(layout);
        if (!key.isEmpty()) held.emplace(id, key);
    }
    return held;
}

void AppEnvironment::installMainMenu() {
    const QPointer<AppEnvironment> self(this);
    // Binds a member function to a weak pointer, so a menu entry triggered after the environment
    // is gone does nothing.
    const auto run = [self](void (AppEnvironment::*command)()) {
        return [self, command] {
            if (self) (self.data()->*command)();
        };
    };
    MainMenuBuilder::Commands commands;
    commands.captureArea = run(&AppEnvironment::captureArea);
    commands.captureFullscreen = run(&AppEnvironment::captureFullscreen);
    commands.captureActiveWindow = run(&AppEnvironment::captureActiveWindow);
    commands.captureScrolling = run(&AppEnvironment::captureScrolling);
    commands.showSettings = run(&AppEnvironment::showSettings);
    commands.showAbout = [self] {
        if (!self) return;
        // This must come first: the next line uses the settings window without checking that there
        // is one.
        self->showSettings();
        self->settingsWindow()->rootView()->tabs()->setCurrentIndex(SettingsRootView::about);
    };
    commands.quit = [] { QCoreApplication::quit(); };
    // The keys are read once, here. After the hot keys change, the stored commands show the old
    // ones until this method runs again.
    commands.captureKeys = heldHotKeys();
    mainMenuCommands_ = std::move(commands);
}

MainMenuBar& AppEnvironment::addMainMenu(QWidget& window, EditorWindowController* editor) {
    // Owned by the window: it goes when the window goes.
    return *new MainMenuBar(MainMenuBuilder::describe(mainMenuCommands_), window, editor);
}

// Sorts the results into keys taken by another program and keys that failed otherwise, then adds
// the commands that lost their combination to another command. Returns without announcing when all
// three lists are empty.
void AppEnvironment::reportUnavailableHotKeys(
    const std::map<HotKeyID, HotKeyCenter::RegistrationResult>& results) {
    using Result = HotKeyCenter::RegistrationResult;
    const HotKeyCenter::Bindings& bindings = hotKeys().bindings();
    const std::optional<KeyboardLayout> layout = KeyboardLayout::current();
    QStringList taken, failed;
    for (const auto& [id, result] : results) {
        if (result == Result::registered()) continue;
        // Reads "label (keys)", or the label alone when the command has no binding.
        QString name = HotKeyIDs::label(id);
        if (const auto binding = bindings.find(id); binding != bindings.end())
            name += QStringLiteral(" (") + binding->second.displayString(layout) + u')';
        (result.kind == Result::Kind::alreadyTakenBySystem ? taken : failed) << name;
    }
    // Commands that had the combination of an earlier command, grouped by the command that kept it.
    QStringList duplicates;
    // Grouping by the keeper gives one sentence per shared combination: if A kept the keys that B
    // and C also wanted, the text says they were set for A and also for "B, C", which now "have"
    // no hot key.
    std::map<HotKeyID, QStringList> unboundBy;
    for (const auto& duplicate : hotKeys().unboundDuplicates())
        unboundBy[duplicate.keptBy] << HotKeyIDs::label(duplicate.unbound);
    for (const auto& [keptBy, unbound] : unboundBy) {
        const auto binding = bindings.find(keptBy);
        const QString keys = binding != bindings.end() ? binding->second.displayString(layout) : QString();
        // All four values go in through one arg call, so a percent sign in a key's name is not
        // taken for a placeholder.
        duplicates << QStringLiteral("%1 was set for %2 and also for %3, which now %4 no hot key.")
                          .arg(keys, HotKeyIDs::label(keptBy), unbound.join(QStringLiteral(", ")),
                               unbound.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"));
    }
    if (taken.isEmpty() && failed.isEmpty() && duplicates.isEmpty()) return;
    QStringList body = duplicates;
    if (!taken.isEmpty())
        body << QStringLiteral("Another program holds the keys of %1.").arg(taken.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        body << QStringLiteral("The keys of %1 could not be set up.").arg(failed.join(QStringLiteral(", ")));
    body << QStringLiteral("Choose other keys under Settings, Shortcuts.");
    // The title counts commands, not sentences: one keeper with two unbound duplicates makes a
    // single sentence but a count of 2, hence the plural title.
    announce(taken.size() + failed.size() + hotKeys().unboundDuplicates().size() == 1
                 ? QStringLiteral("A hot key is not available")
                 : QStringLiteral("Some hot keys are not available"),
             body.join(u' '));
}

} // namespace kp
