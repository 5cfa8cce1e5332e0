/*
 * Handles leaving the application with unsaved editors, and what Ctrl+Q does. Quitting gathers the
 * editors with changes, asks one question for all of them, then quits, stays, or hands the keeper
 * a task that saves them one after another and quits at the end. The question and the decoding of
 * its answer are also used when a single editor closes. Ctrl+Q takes a separate way: a filter on
 * the whole application turns it into closing a window.
 */
#include "Kestrapix/WindowRegistry.h"

#include "KPEditorUI/EditorWindowController.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/Delivery.h"
#include "Kestrapix/TaskKeeper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kp {

namespace {

// Ctrl+Q closes the window in front instead of quitting: quitting a tray application by a reflex would
// take its hot keys away unnoticed. Only plain Ctrl+Q matches: any other modifier, or Caps Lock, passes.
class QuitShortcutFilter final : public QObject {
public:
    explicit QuitShortcutFilter(AppDesktop& desktop) : desktop_(desktop) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPlainControlQ(*key)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed here, so that no shortcut of a window takes the key before its press reaches us.
            event->accept();
            return true;
        }
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            // The receiver may be an object other than a widget, for which the cast gives null and
            // nothing is closed.
            if (auto* widget = qobject_cast<QWidget*>(watched)) window = widget->window();
        }
        if (window && isClosable(*window)) window->close(); // its close event may still refuse
        // Swallowed even when no window was closed, so the press can't trigger something else.
        return true;
    }

private:
    bool isPlainControlQ(const QKeyEvent& key) const {
        if (key.key() != Qt::Key_Q || key.modifiers() != Qt::ControlModifier) return false;
        // Qt's modifiers don't include Caps Lock, so the desktop is asked separately.
        return !desktop_.capsLockHeld(key);
    }
    static bool isClosable(const QWidget& window) {
        const Qt::WindowFlags flags = window.windowFlags();
        // A window without the customize hint has the usual frame and counts as closable. With the
        // hint it needs the close button flag too: customize plus title alone stays open.
        return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
    }

    AppDesktop& desktop_;
};

} // namespace

// The order of the buttons is the answer's index, which unsavedChangesChoice reads: 0 saves, 1
// discards, 2 cancels. Change both together.
Alert WindowRegistry::unsavedChangesAlert(const QString& question) {
    return Alert{question,
                 QStringLiteral("Your changes are lost if you don't save them."),
                 {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")}};
}

UnsavedChangesChoice WindowRegistry::unsavedChangesChoice(int answer) {
    switch (answer) {
    case 0:
        return UnsavedChangesChoice::save;
    case 1:
        return UnsavedChangesChoice::discard;
    // Covers Cancel and also an unexpected index, so that an unclear answer loses no changes.
    default:
        return UnsavedChangesChoice::cancel;
    }
}

void WindowRegistry::quitAskingAboutUnsavedChanges() {
    // Guarded pointers, since an editor can be deleted while the question is open or a save is
    // running.
    std::vector<QPointer<EditorWindowController>> unsaved;
    for (EditorWindowController* editor : openEditors())
        if (editor->hasUnsavedChanges()) unsaved.emplace_back(editor);
    if (unsaved.empty()) {
        QCoreApplication::quit();
        return;
    }
    // With three editors open and two of them changed, the question speaks of 2 screenshots.
    const QString question =
        unsaved.size() == 1
            ? QStringLiteral("Save the changes to this screenshot before quitting?")
            : QStringLiteral("Save the changes to %1 screenshots before quitting?").arg(unsaved.size());
    switch (unsavedChangesChoice(parts_.desktop.runAlert(unsavedChangesAlert(question)))) {
    case UnsavedChangesChoice::discard:
        // Asked once for all: quitting closes every window, and none asks again.
        for (const QPointer<EditorWindowController>& editor : unsaved)
            if (editor) editor->closeDiscardingChanges();
        QCoreApplication::quit();
        return;
    case UnsavedChangesChoice::save:
        parts_.tasks.keep(saveThenQuit(std::move(unsaved)));
        return;
    case UnsavedChangesChoice::cancel:
        return;
    }
}

// Takes the list by value, so that it lives in the task's frame across the waits.
Task<void> WindowRegistry::saveThenQuit(std::vector<QPointer<EditorWindowController>> editors) {
    const CancellationToken gone = parts_.tasks.gone();
    for (const QPointer<EditorWindowController>& editor : editors) {
        // Closed while an earlier editor was being saved.
        if (!editor) continue;
        const std::optional<RasterImage> image = editor->flattened();
        if (!image) co_return; // the editor said why; nothing is lost by staying
        // Taken before the wait: only this state is marked as kept, not edits made while the file
        // is written.
        const DocumentSnapshot taken = editor->snapshot();
        auto saving = unlessGone(gone, parts_.delivery.saveImage(*image));
        const std::optional<SaveOutcome> saved = co_await saving;
        if (!saved) co_return;
        // The first failure ends the quit. If the second of three fails, the first stays marked as
        // kept and the third is not tried.
        if (!*saved) {
            parts_.confirmations.announce(QStringLiteral("Save failed"), message(saved->error()));
            co_return;
        }
        if (editor) editor->markKept(taken);
    }
    QCoreApplication::quit();
}

void WindowRegistry::installQuitShortcutPolicy() {
    if (quitShortcutMonitor_) return;
    quitShortcutMonitor_ = std::make_unique<QuitShortcutFilter>(parts_.desktop);
    qApp->installEventFilter(quitShortcutMonitor_.get());
}

void WindowRegistry::removeQuitShortcutPolicy() {
    if (!quitShortcutMonitor_) return;
    // The application object may already be gone when the registry's destructor calls this.
    if (qApp) qApp->removeEventFilter(quitShortcutMonitor_.get());
    quitShortcutMonitor_.reset();
}

} // namespace kp
