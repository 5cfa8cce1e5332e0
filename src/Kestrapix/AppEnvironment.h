#pragma once
// The application controller: the one instance of a running Kestrapix. It owns the capture, permission and
// settings services, creates the area selection and the hot-key centre on first use, runs every command
// the tray menu and the hot keys ask for, delivers each capture by the "afterCapture" setting and
// confirms the outcome on the status item. Main thread only.

#include "KPCapture/CaptureService.h"
#include "KPCapture/CursorPolicy.h"
#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/WindowLocator.h"
#include "KPExport/ExportError.h"
#include "KPExport/ExportReceipt.h"
#include "KPGeometry/ScreenRect.h"
#include "KPHotKeys/HotKeyCenter.h"
#include "KPHotKeys/HotKeyShim.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingEnumerations.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/DesktopNotifier.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPPlatform/Task.h"
#include "KPRecognition/TextBlock.h"
#include "KPRecognitionUI/RecognisedTextPresenter.h"
#include "KPSettingsUI/AboutInfo.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/AppServices.h"
#include "Kestrapix/AreaSelector.h"
#include "Kestrapix/MainMenuBuilder.h"
#include "Kestrapix/SaveWorker.h"
#include "Kestrapix/StatusItem.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QMenu;
class QMenuBar;

namespace kp {

class EditorWindowController;
class MainMenuBar;
struct KeepRequest;
enum class UnsavedChangesChoice : int;
class PermissionBridge;
class SettingsWindowController;
class StatusPanel;
class TextResultWindowController;

// Whether the application has a taskbar entry: `regular` lets its windows show in the taskbar and the
// window switcher, `accessory` keeps it to the tray.
enum class ActivationPolicy { regular, accessory };

class AppEnvironment final : public QObject {
    Q_OBJECT

public:
    AppEnvironment();
    explicit AppEnvironment(AppServices services);
    ~AppEnvironment() override;
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // Interrupted saves finished, status item and menu, the main menu, the Ctrl+Q policy, the hot keys, the
    // taskbar policy, the tray icon's visibility, a permission refresh and the temporary-folder prompt, in
    // that order. The menus' keys, the tray icon and the taskbar entries follow later changes at once.
    // Called once.
    void start();
    void installHotKeys();

    // ---- commands ---------------------------------------------------------------------------------------
    void captureArea();
    void captureFullscreen();
    void captureActiveWindow();
    // The last area selected, captured again at once and without an overlay; a fresh area is asked for
    // when none was selected yet or the displays no longer hold it (AppEnvironment+Repeat.cpp).
    void captureRepeat();
    // Counts down "delayedCaptureSeconds", then captures the display under the pointer. Called again
    // during the countdown, it cancels it.
    void captureDelayed();
    // "delayedCaptureSeconds", or 3 when it lies outside 1 to 60.
    [[nodiscard]] int delayedCaptureSeconds() const;
    // Where the last area was selected: global screen points and the display it was drawn on.
    struct RememberedArea {
        ScreenRect rect;
        std::uint32_t displayID = 0;
        friend bool operator==(const RememberedArea&, const RememberedArea&) = default;
    };
    [[nodiscard]] const std::optional<RememberedArea>& lastArea() const { return lastArea_; }
    [[nodiscard]] bool isCountingDown() const { return countdown_.has_value(); }
    // A page taller than the screen, scrolled by Kestrapix or by the user and stitched
    // (AppEnvironment+Scrolling.cpp).
    void captureScrolling();
    // Text of a screen area to the clipboard, or the key editor's own recognition
    // (AppEnvironment+Recognition.cpp).
    void recognizeText();
    // The one recognised-text window of screen recognition, replacing the one open, on the display read.
    void showRecognisedText(const RecognizedText& result, std::uint32_t displayID);
    void openFolder();
    void checkPermissions();
    // A later launch reached this instance: the status menu at the pointer.
    void reopen();
    // The one settings window, built on first use.
    void showSettings();

    using CaptureBodyResult = std::expected<std::optional<CaptureResult>, CaptureError>;
    using CaptureBody = std::function<Task<CaptureBodyResult>()>;
    // The common capture road: the permission gate, the body, delivery or the error; clears `isCapturing`
    // on every path. Returns at once; the work runs in a main-thread task.
    void runCapture(CaptureBody body);
    // Ends once the capture is delivered: the file in place and confirmed, when the setting saves.
    Task<void> deliver(CaptureResult result);
    // A new editor window for the capture, on the screen it came from, wired to copy, save, confirm, add
    // captures and close; shown in front.
    EditorWindowController& openEditor(const CaptureResult& result);
    void wireAppendRequest(EditorWindowController& editor);
    // One of the open editors in front; nothing when none is open.
    void showEditor();
    [[nodiscard]] std::size_t openEditorCount() const { return editors_.size(); }
    [[nodiscard]] std::vector<EditorWindowController*> openEditors() const;
    // The editor and settings windows on screen, for the Window menu.
    [[nodiscard]] std::vector<QWidget*> openWindows() const;
    // Quit: asks once whether to save the editors with unsaved changes (none: quits at once). Save writes
    // every one and quits when all are written; a save that fails says why and the application stays.
    void quitAskingAboutUnsavedChanges();
    // Encodes and writes on a worker thread, under the settings as they are now; the image is kept
    // until the file is written, whatever becomes of the window it came from.
    // Where a save goes: the chosen folder, made again when it was removed from a folder that is still
    // there; else the default folder, noted for the confirmation.
    QString saveFolder();
    [[nodiscard]] Task<SaveOutcome> saveImage(RasterImage image);
    // Saves started and not yet written.
    [[nodiscard]] int savesInProgress() const { return saves_->running(); }
    // The confirmation: remembers `file` (forgets the remembered one without it) and flashes the status
    // item under the "menuBar" confirmation style.
    void announce(const QString& title, const QString& body,
                  const std::optional<QString>& file = std::nullopt);
    // The same, with a notification that stays until the user closes it, or until a hot key is changed.
    void announceUntilKeysChange(const QString& title, const QString& body);
    void presentCaptureError(const CaptureError& error);
    [[nodiscard]] CursorPolicy cursorPolicy() const;
    // What window captures show off the displays, by the "windowBackground" setting.
    [[nodiscard]] WindowBackdrop windowBackdrop() const;
    // "0.1.0 (27)"; "0.0.0" and "0" stand in for a missing version or build.
    [[nodiscard]] static QString versionString();
    [[nodiscard]] static QString versionString(const QString& version, const QString& build);

    // ---- status item and menu -----------------------------------------------------------------------------
    void installStatusItem();
    [[nodiscard]] std::unique_ptr<QMenu> buildMenu();

    // ---- main menu (AppEnvironment+MainMenu.cpp) --------------------------------------------------------
    // Takes the commands and the capture keys of the main menu, as they are now, for every window after.
    void installMainMenu();
    [[nodiscard]] const MainMenuBuilder::Commands& mainMenuCommands() const { return mainMenuCommands_; }
    // The main menu as the window's menu bar, its items reaching `editor` (none: the settings window).
    MainMenuBar& addMainMenu(QWidget& window, EditorWindowController* editor);
    // addMainMenu(), handed to `install` to place in the window, and placed again whenever the capture
    // keys change.
    MainMenuBar& attachMainMenu(QWidget& window, EditorWindowController* editor,
                                std::function<void(QMenuBar*)> install);
    // The key each menu shows for a hot key: only what is bound and really grabbed.
    [[nodiscard]] std::map<HotKeyID, QKeySequence> heldHotKeys();
    // One notice naming every action whose hot key could not be grabbed; nothing when all were.
    void reportUnavailableHotKeys(const std::map<HotKeyID, HotKeyCenter::RegistrationResult>& results);

    // ---- policies
    // -------------------------------------------------------------------------------------------
    void updateTaskbarPresence();
    // Every window shown from now on gets the taskbar entry of the policy in force.
    void installTaskbarPolicy();
    void installQuitShortcutPolicy();
    void removeQuitShortcutPolicy();
    void promptToMoveIfTranslocated();
    // Without a tray host nothing of the application shows: says once how to reach it.
    void announceWithoutTray();
    // Takes down the notice of announceUntilKeysChange() while it is the one showing.
    void withdrawKeysNotice();
    // Shows the standing notice about the hot keys again, when nothing else is being said or read.
    void restoreKeysNotice();
    // A notice that stays until the user dismisses it (or a later notification takes its place).
    static constexpr std::chrono::milliseconds noticeTimeout{0};
    // Complete captures a killed save left hidden in the screenshots folder get their names; the rest go.
    void finishInterruptedSaves();
    // At termination: the Ctrl+Q filter and the tray icon go.
    void removeStatusItem();

    // ---- state
    // ----------------------------------------------------------------------------------------------
    [[nodiscard]] CaptureService& captureService() { return *captureService_; }
    [[nodiscard]] PermissionBroker& permissions() { return *permissions_; }
    [[nodiscard]] SettingsStore& settings() { return *settings_; }
    [[nodiscard]] AreaSelector& areaSelection();
    [[nodiscard]] HotKeyCenter& hotKeys();
    [[nodiscard]] PermissionBridge& permissionBridge();
    [[nodiscard]] SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }
    // The diagnostics report the settings window shows: the permission states as the broker last
    // classified them, no live probes.
    [[nodiscard]] QString diagnosticsReport();
    [[nodiscard]] static AboutInfo aboutInfo();
    [[nodiscard]] StatusItem* statusItem() const { return statusItem_.get(); }
    [[nodiscard]] bool isCapturing() const { return isCapturing_; }
    [[nodiscard]] const std::optional<QString>& lastReceiptURL() const { return lastReceiptURL_; }
    [[nodiscard]] ActivationPolicy activationPolicy() const { return activationPolicy_; }
    [[nodiscard]] bool hasQuitShortcutPolicy() const { return quitShortcutMonitor_ != nullptr; }
    // The panel of the running scrolling capture or permission wait; none between them.
    [[nodiscard]] StatusPanel* statusPanel() const { return statusPanel_; }
    [[nodiscard]] TextResultWindowController* textResultWindow() const { return recognisedText_.window(); }

    // The body of an area capture: the selection's crop of the frozen screens, no second capture.
    Task<CaptureBodyResult> areaBody();

signals:
    void activationPolicyChanged(ActivationPolicy policy);
    // After each capture command has finished its road, whatever the outcome.
    void captureFinished();

private:
    enum class ScrollMode { automatic, manual };

    Task<void> captureRoad(CaptureBody body);
    // The road of a command that reads the screen: the permission gate, the body, and `isCapturing`
    // cleared at the end.
    Task<void> gatedRoad(Task<void> (AppEnvironment::*body)(CancellationToken gone));
    // Scrolling capture: the run, the mode and the dialogs that come with it, and delivery.
    Task<void> runScrolling(CancellationToken gone);
    Task<std::optional<ScrollMode>> chooseScrollMode(CancellationToken gone);
    bool confirmSingleInstallation();
    Task<bool> waitForAccessibility(CancellationToken gone);
    void deliverScroll(const StitchResult& result, ScrollingCaptureController& controller);
    // The file written, or the writer's own reason.
    std::expected<QString, QString> writeLongCapture(ScrollingCaptureController& controller);
    void presentScrollFailure(const ScrollingCaptureError& error);
    // Text recognition from the screen.
    [[nodiscard]] EditorWindowController* keyEditor() const;
    Task<void> recogniseFromScreen(CancellationToken gone);
    // Holds a task that may outlive the call that started it, until the next one comes or the environment
    // goes.
    void keep(Task<void> task);
    Task<void> appendTask(QPointer<EditorWindowController> editor);
    // The body of a command that is one request to the capture service.
    Task<CaptureBodyResult> serviceBody(CaptureRequest request);
    Task<void> resetConfirmation(CancellationToken token, std::chrono::milliseconds after);
    // Before the screen is read or frozen: the last confirmation's notification must not end up in it.
    Task<void> withdrawConfirmation();
    Task<void> runPermissionsOverview();
    [[nodiscard]] bool hasVisibleWindow() const;
    void announceSaveFailure(const SaveError& error, bool alreadyCopied, const RasterImage& image);
    // `written` runs once the file is in place.
    Task<void> editorSave(RasterImage image, QPointer<EditorWindowController> editor,
                          std::function<void()> written = {});
    Task<void> keepForClosing(RasterImage image, KeepRequest request,
                              std::function<void(const std::optional<QString>&)> done);
    Task<void> saveThenQuit(std::vector<QPointer<EditorWindowController>> editors);
    // The question before unsaved changes go, and what its answer means (AppEnvironment+Quit.cpp).
    [[nodiscard]] static Alert unsavedChangesAlert(const QString& question);
    [[nodiscard]] static UnsavedChangesChoice unsavedChangesChoice(int answer);
    // Keeps the login item in step with the "launchAtLogin" setting, now and after every change.
    void followLaunchAtLogin();
    void applyLaunchAtLogin();
    // The tray icon's visibility and the taskbar mode, now and after every change of the settings.
    void followAppearanceSettings();
    void applyAppearanceSettings();
    // The tray menu and every window's menu show the hot keys as they are held, from the next turn of the
    // event loop after any change.
    void followHotKeys();
    void refreshHotKeyMenus();
    // The tray menu's capture items carry their hot-key action under this property.
    static constexpr const char* hotKeyProperty = "hotKeyID";
    Task<CaptureBodyResult> repeatBody();
    Task<CaptureBodyResult> delayedBody(CursorPolicy cursor, int seconds, CancellationToken cancelled);

    std::shared_ptr<DefaultsStore> defaults_;
    std::unique_ptr<CaptureService> captureService_;
    std::unique_ptr<PermissionBroker> permissions_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<AppDesktop> desktop_;
    std::function<std::unique_ptr<AreaSelector>(CaptureService&)> makeAreaSelection_;
    std::function<std::unique_ptr<HotKeyShim>()> makeHotKeyShim_;
    bool showInTray_;
    std::chrono::milliseconds confirmationDuration_;
    // The next announcement's notification stays; the one showing is such a notice about the hot keys.
    bool keepNextNotification_ = false;
    bool keysNoticeShowing_ = false;
    // The notice about the hot keys stands until the user closes it or the keys change: a capture takes
    // it off the screen while it reads, and another confirmation takes its place for a while.
    std::optional<StatusItem::Notice> standingKeysNotice_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<SaveWorker> saves_;

    std::unique_ptr<AreaSelector> areaSelection_;
    std::unique_ptr<HotKeyCenter> hotKeys_;
    std::unique_ptr<PermissionBridge> permissionBridge_;
    // After the hot keys and the bridge, so that it goes first.
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    std::optional<bool> launchAtLoginApplied_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<QObject> quitShortcutMonitor_;
    std::unique_ptr<QObject> taskbarEntries_;
    TaskbarEntryMode appliedTaskbarEntryMode_ = TaskbarEntryMode::automatic;
    bool hotKeyMenusPending_ = false;
    struct AttachedMenu {
        QPointer<MainMenuBar> bar;
        std::function<void(QMenuBar*)> install;
    };
    std::vector<AttachedMenu> attachedMenus_;
    std::optional<RememberedArea> lastArea_;
    // Cancelled by a second press of the delayed-capture key; present from that command to its capture.
    std::optional<CancellationSource> countdown_;
    std::unique_ptr<ScrollDriver> scrollDriver_;
    std::unique_ptr<WindowLocator> windowLocator_;
    ScrollingCaptureClock* clock_;
    TextRecognizerFactory makeTextRecognizer_;
    std::unique_ptr<TextClipboard> textClipboard_;
    std::function<std::expected<void, QString>(bool)> setLaunchAtLogin_;
    KeyboardLayoutSource keyboardLayout_;
    StatusPanel* statusPanel_ = nullptr;
    RecognisedTextPresenter recognisedText_;
    bool isCapturing_ = false;
    std::optional<CancellationSource> confirmationTask_;
    std::optional<QString> lastReceiptURL_;
    ActivationPolicy activationPolicy_ = ActivationPolicy::accessory;
    // A refused file-name template is mentioned in the first confirmation after it was met, not again.
    bool templateRefusalSaid_ = false;
    bool templateRefusalPending_ = false;
    // A save that could not go to the chosen folder says where it went, in the confirmation that follows.
    std::optional<QString> folderNotePending_;
    // Cancelled first thing in the destructor: a task that resumes afterwards returns without touching us.
    CancellationSource gone_;
    std::vector<Task<void>> running_;
    MainMenuBuilder::Commands mainMenuCommands_;
    // Every open editor, owned here from its opening until its window closes.
    std::unordered_map<EditorWindowController*, std::unique_ptr<EditorWindowController>> editors_;
};

} // namespace kp
