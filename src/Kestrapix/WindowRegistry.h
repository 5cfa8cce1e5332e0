#pragma once
// The application's windows: the editors, the one settings window and the recognised-text window, and
// the taskbar entry they give the application. Each window is deleted once it has closed; the registry
// holds them by QPointer meanwhile. Quitting asks here about the editors' unsaved changes. Main thread only.

#include "KPCapture/CaptureService.h"
#include "KPPersistence/SettingEnumerations.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/Task.h"
#include "KPRecognition/TextBlock.h"
#include "KPRecognition/TextRecognizer.h"
#include "KPRecognitionUI/RecognizedTextPresenter.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/AreaSelector.h"
#include "Kestrapix/CaptureSlot.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenuBar;
class QWidget;

namespace kp {

class AppDesktop;
class Confirmations;
class Delivery;
class EditorWindowController;
class TaskKeeper;
class TextClipboard;
class TextResultWindowController;
enum class UnsavedChangesChoice : int;
struct Alert;

// Whether the application has a taskbar entry: `regular` lets its windows show in the taskbar and the
// window switcher, `accessory` keeps it to the tray.
enum class ActivationPolicy { regular, accessory };

class WindowRegistry final : public QObject {
    Q_OBJECT

public:
    using AttachMenu = std::function<void(QWidget& window, EditorWindowController* editor,
                                          std::function<void(QMenuBar*)> install)>;
    struct Parts {
        SettingsStore& settings;
        AppDesktop& desktop;
        TaskKeeper& tasks;
        CaptureSlot& slot;
        Confirmations& confirmations;
        Delivery& delivery;
        std::function<AreaSelector&()> areaSelection;
        // Gives a window the main menu, and gives it again whenever the menu changes.
        AttachMenu attachMenu;
        // A new settings window, built when none is open; owned by its window.
        std::function<SettingsWindowController*()> makeSettingsWindow;
        // What the editors read text with and put it on the clipboard through.
        TextRecognizerFactory makeTextRecognizer;
        TextClipboard* textClipboard = nullptr;
    };
    explicit WindowRegistry(Parts parts);
    ~WindowRegistry() override;

    // A new editor window for the capture, on the screen it came from, wired to copy, save, confirm, add
    // captures and close; shown in front.
    EditorWindowController& openEditor(const CaptureResult& result);
    // One of the open editors in front; nothing when none is open.
    void showEditor();
    [[nodiscard]] std::size_t openEditorCount() const { return openEditors().size(); }
    [[nodiscard]] std::vector<EditorWindowController*> openEditors() const;
    // The editor in front; none when another window or no window is active.
    [[nodiscard]] EditorWindowController* keyEditor() const;
    // The editor and settings windows on screen, for the Window menu.
    [[nodiscard]] std::vector<QWidget*> openWindows() const;

    // The one settings window, built when none is open, where the last one was closed.
    void showSettings();
    [[nodiscard]] SettingsWindowController* settingsWindow() const { return settingsWindow_.data(); }

    // The one recognised-text window of screen recognition, replacing the one open, on the display read.
    void showRecognisedText(const RecognizedText& result, std::uint32_t displayID);
    [[nodiscard]] TextResultWindowController* textResultWindow() const { return recognizedText_.window(); }

    // ---- taskbar (WindowRegistry+Taskbar.cpp) ------------------------------------------------------------
    void updateTaskbarPresence();
    // Every window shown from now on gets the taskbar entry of the policy in force.
    void installTaskbarPolicy();
    // The tray icon's visibility and the taskbar mode, now and after every change of the settings.
    void followAppearanceSettings();
    [[nodiscard]] ActivationPolicy activationPolicy() const { return activationPolicy_; }

    // ---- quitting (WindowRegistry+Quit.cpp) --------------------------------------------------------------
    // Asks once whether to save the editors with unsaved changes (none: quits at once). Save writes every
    // one and quits when all are written; a save that fails says why and the application stays.
    void quitAskingAboutUnsavedChanges();
    // Ctrl+Q closes the window in front instead of quitting.
    void installQuitShortcutPolicy();
    void removeQuitShortcutPolicy();
    [[nodiscard]] bool hasQuitShortcutPolicy() const { return quitShortcutMonitor_ != nullptr; }

signals:
    void activationPolicyChanged(ActivationPolicy policy);

private:
    void wireAppendRequest(EditorWindowController& editor);
    Task<void> appendTask(CaptureHold hold, QPointer<EditorWindowController> editor);
    // Counts the windows once the one closing has gone.
    void updateTaskbarPresenceLater();
    [[nodiscard]] bool hasVisibleWindow() const;
    void applyAppearanceSettings();
    Task<void> saveThenQuit(std::vector<QPointer<EditorWindowController>> editors);
    // The question before unsaved changes go, and what its answer means.
    [[nodiscard]] static Alert unsavedChangesAlert(const QString& question);
    [[nodiscard]] static UnsavedChangesChoice unsavedChangesChoice(int answer);

    Parts parts_;
    // Every open editor, from its opening until its window closes; each deletes itself then.
    std::vector<QPointer<EditorWindowController>> editors_;
    QPointer<SettingsWindowController> settingsWindow_;
    // Where the user left the settings window when it last closed: the next one opens there.
    std::optional<std::pair<QPoint, QSize>> settingsPlace_;
    RecognizedTextPresenter recognizedText_;
    ActivationPolicy activationPolicy_ = ActivationPolicy::accessory;
    TaskbarEntryMode appliedTaskbarEntryMode_ = TaskbarEntryMode::automatic;
    std::unique_ptr<QObject> taskbarEntries_;
    std::unique_ptr<QObject> quitShortcutMonitor_;
};

} // namespace kp
