/*
 * Builds the parts of the application from a set of services, wires them to each other with
 * callbacks, and starts and stops them in a fixed order. Hot keys arrive through run and menu
 * entries through the commands made in applicationCommands; a command offered both ways ends in
 * the same flow method. The menu commands check a QPointer first, so a call that comes after the
 * environment has gone does nothing.
 */
#include "Kestrapix/AppEnvironment.h"

#include "KPEditorUI/EditorIcons.h"
#include "KPLog/Log.h"
#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/CommandLine.h"
#include "Kestrapix/MainMenuBar.h"
#include "Kestrapix/PermissionBridge.h"

#include <QCoreApplication>
#include <QTabWidget>

#include <utility>

namespace kp {

AppEnvironment::AppEnvironment() : AppEnvironment(AppServices::system()) {}

// Members are initialised in the order the class declares them, so defaults_ is already filled
// when settings_ is built over it. What was moved out of services is spent by the time the body
// runs: use the members there, and read from services only what was left in it, such as
// showInTray, confirmationDuration and saveImage.
AppEnvironment::AppEnvironment(AppServices services)
    : defaults_(std::move(services.defaults)), captureService_(std::move(services.captureService)),
      permissions_(std::move(services.permissions)), settings_(std::make_unique<SettingsStore>(defaults_)),
      desktop_(std::move(services.desktop)), makeAreaSelection_(std::move(services.makeAreaSelection)),
      makeHotKeyShim_(std::move(services.makeHotKeyShim)), notifier_(std::move(services.notifier)),
      scrollDriver_(std::move(services.scrollDriver)), windowLocator_(std::move(services.windowLocator)),
      scrollFrames_(std::move(services.scrollFrames)), clock_(services.clock),
      makeTextRecognizer_(std::move(services.makeTextRecognizer)),
      textClipboard_(std::move(services.textClipboard)),
      setLaunchAtLogin_(std::move(services.setLaunchAtLogin)),
      keyboardLayout_(std::move(services.keyboardLayout)),
      activeWindowUnavailable_(std::move(services.activeWindowUnavailable)) {
    // These look up their target when called, not when made. menus_ and windows_ are still null
    // here, so a part that receives heldHotKeys must not call it before menus_ is built.
    const auto areaSelection = [this]() -> AreaSelector& { return this->areaSelection(); };
    const auto heldHotKeys = [this] { return menus_->heldHotKeys(); };
    const auto openEditor = [this](const CaptureResult& result) { windows_->openEditor(result); };

    confirmations_ = std::make_unique<Confirmations>(*settings_, tasks_, captureSlot_, services.showInTray,
                                                     notifier_.get(), services.confirmationDuration);
    delivery_ = std::make_unique<Delivery>(*settings_, *desktop_, *confirmations_, tasks_,
                                           std::move(services.saveImage));
    // The windows are built before menus_, so the menu callback goes through this and finds menus_
    // at the time of the call; a reference taken here would come from a null pointer.
    windows_ = std::make_unique<WindowRegistry>(WindowRegistry::Parts{
        *settings_, *desktop_, tasks_, captureSlot_, *confirmations_, *delivery_, areaSelection,
        [this](QWidget& window, EditorWindowController* editor, std::function<void(QMenuBar*)> install) {
            menus_->attachMainMenu(window, editor, std::move(install));
        },
        [this] {
            const auto commands = CommandLine::actionCommands();
            return new SettingsWindowController(*settings_, hotKeys(), permissionBridge(), aboutInfo(),
                                                keyboardLayout_,
                                                HotkeysPane::CommandLines(commands.begin(), commands.end()));
        },
        makeTextRecognizer_, textClipboard_.get()});
    road_ = std::make_unique<CaptureRoad>(
        CaptureRoad::Parts{captureSlot_, tasks_, *settings_, *permissions_, *desktop_, *captureService_,
                           *clock_, *confirmations_, *delivery_, areaSelection, heldHotKeys});
    scrolling_ = std::make_unique<ScrollingFlow>(ScrollingFlow::Parts{
        *road_, *settings_, *permissions_, *desktop_, *captureService_, scrollDriver_.get(),
        windowLocator_.get(), scrollFrames_.get(), *clock_, *confirmations_, *delivery_, areaSelection,
        [this](const CaptureResult& result) -> EditorWindowController& {
            return windows_->openEditor(result);
        }});
    recognition_ = std::make_unique<ScreenRecognitionFlow>(
        *road_, *settings_, *confirmations_, *windows_, areaSelection, makeTextRecognizer_, *textClipboard_);
    // The centre is passed as a function so that handing it over does not create it; hotKeys()
    // does that on its first call.
    menus_ = std::make_unique<MainMenus>([this]() -> HotKeyCenter& { return hotKeys(); }, keyboardLayout_,
                                         *confirmations_);

    TrayMenu::Commands tray{applicationCommands(),
                            reach([](AppEnvironment& env) { env.recognition().recognizeText(); })};
    tray_ = std::make_unique<TrayMenu>(TrayMenu::Parts{*settings_, *desktop_, *permissions_, tasks_,
                                                       *confirmations_, heldHotKeys, services.showInTray,
                                                       notifier_.get(), std::move(tray)});

    // These callbacks close the loops that constructor arguments cannot: delivery_ takes
    // confirmations_ by reference, so confirmations_ had to exist first and gets its way back to
    // delivery_ only now.
    delivery_->openEditor = openEditor;
    confirmations_->takeNotes = [this] { return delivery_->takeNotes(); };
    confirmations_->watchNotificationWindows = [this] { return desktop_->watchNotificationWindows(); };
    confirmations_->followKeys = [this] {
        // UniqueConnection keeps repeated calls of followKeys from connecting twice. Qt supports
        // it for member-function slots but not for lambdas, so the slots must stay member
        // functions. hotKeys() creates the centre here if nothing has asked for it yet.
        connect(&hotKeys(), &HotKeyCenter::bindingsChanged, confirmations_.get(),
                &Confirmations::withdrawKeysNotice, Qt::UniqueConnection);
        connect(road_.get(), &CaptureRoad::captureFinished, confirmations_.get(),
                &Confirmations::restoreKeysNotice, Qt::UniqueConnection);
    };
    menus_->onHeldKeys = [this](const std::map<HotKeyID, QKeySequence>& held) { tray_->showHeldKeys(held); };

    // The file that went aside may hold the user's own edit: say where it is, not only on stderr.
    connect(defaults_.get(), &DefaultsStore::unreadableFileMovedAside, this, [this](const QString& keptAs) {
        // defaults_ is shared and may outlive the environment; with this as the connection's
        // context, the handler is disconnected when the environment is destroyed.
        confirmations_->announce(
            QStringLiteral("Settings reset"),
            QStringLiteral("The settings file could not be read; it is kept as %1").arg(keptAs));
    });
    // One that cannot be read at all stays as it is; what the user edits there must not be lost unseen.
    connect(defaults_.get(), &DefaultsStore::unreadableFileLeft, this, [this](const QString& why) {
        confirmations_->announce(QStringLiteral("Settings file unreadable"), why);
    });
}

// Cancelling comes first so that tasks resumed by the steps below find themselves cancelled rather
// than carrying on. The area selection is reset by hand because it is declared before the flows:
// left to member destruction, which runs in reverse order, it would go after them.
AppEnvironment::~AppEnvironment() {
    tasks_.cancel();
    // A save still running finishes its file; the tasks that awaited it resume now, see that the
    // environment went, and end.
    delivery_->waitForSaves();
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    windows_->removeQuitShortcutPolicy();
    // A selection still on screen ends now, while everything its capture road might reach still exists.
    areaSelection_.reset();
}

// ---- lazily made parts ------------------------------------------------------------------------------------

AreaSelector& AppEnvironment::areaSelection() {
    if (!areaSelection_) areaSelection_ = makeAreaSelection_(*captureService_);
    return *areaSelection_;
}

HotKeyCenter& AppEnvironment::hotKeys() {
    if (!hotKeys_) hotKeys_ = std::make_unique<HotKeyCenter>(*settings_, makeHotKeyShim_());
    return *hotKeys_;
}

// ---- start-up ---------------------------------------------------------------------------------------------

void AppEnvironment::start() {
    // Before any window is built, so that the settings window's tabs have their icons from the start.
    useEditorIconTheme();
    delivery_->finishInterruptedSaves();
    confirmations_->installStatusItem();
    tray_->install();
    menus_->install(applicationCommands());
    windows_->installQuitShortcutPolicy();
    // The menus are installed before the hot keys because installHotKeys reports unavailable keys
    // through menus_.
    installHotKeys();
    menus_->followHotKeys();
    windows_->installTaskbarPolicy();
    tray_->announceWithoutTray();
    windows_->updateTaskbarPresence();
    windows_->followAppearanceSettings();
    // The broker keeps the state for the permissions overview; nothing waits for it.
    tasks_.keep([](PermissionBroker& permissions) -> Task<void> {
        // The broker comes in as a parameter, not a capture: the lambda is a temporary that dies
        // at the end of the statement, and a capture read after the wait would have died with it.
        co_await permissions.refreshScreenRecording();
    }(*permissions_));
    followLaunchAtLogin();
    promptToMoveIfTranslocated();
}

void AppEnvironment::removeStatusItem() {
    windows_->removeQuitShortcutPolicy();
    confirmations_->removeStatusItem();
    tray_->withdrawNoticeAtQuit();
}

void AppEnvironment::installHotKeys() {
    HotKeyCenter& center = hotKeys();
    // Stored bindings that cannot be read are kept as they are while the defaults serve; say so, beside
    // what the settings file says of itself.
    if (center.lastError()) qCWarning(kpHotKeys, "%s", qPrintable(*center.lastError()));
    // Set before registerAll, so a key pressed as soon as it is registered already has its
    // handler. The QPointer turns null when the environment is destroyed, and the press is then
    // dropped.
    center.onTrigger = [self = QPointer<AppEnvironment>(this)](HotKeyID id) {
        if (self) self->run(id);
    };
    menus_->reportUnavailableHotKeys(center.registerAll());
}

void AppEnvironment::run(HotKeyID command) {
    switch (command) {
    case HotKeyID::captureArea:
        return captures().captureArea();
    case HotKeyID::captureRepeat:
        return captures().captureRepeat();
    case HotKeyID::captureFullscreen:
        return captures().captureFullscreen();
    case HotKeyID::captureDelayed:
        return captures().captureDelayed();
    case HotKeyID::captureWindow:
        return captures().captureActiveWindow();
    case HotKeyID::showApp:
        return windows().showEditor();
    case HotKeyID::captureScrolling:
        return scrolling().captureScrolling();
    case HotKeyID::recogniseText:
        return recognition().recognizeText();
    }
}

// The command is a plain function pointer, so the lambdas passed in cannot capture anything;
// whatever they need has to come from the environment they are given.
std::function<void()> AppEnvironment::reach(void (*command)(AppEnvironment&)) {
    // The tray's items and the windows' menus reach the flows only while the environment is there.
    return [self = QPointer<AppEnvironment>(this), command] {
        if (self) command(*self);
    };
}

MainMenuBuilder::Commands AppEnvironment::applicationCommands() {
    MainMenuBuilder::Commands commands;
    commands.captureArea = reach([](AppEnvironment& env) { env.captures().captureArea(); });
    commands.captureFullscreen = reach([](AppEnvironment& env) { env.captures().captureFullscreen(); });
    commands.captureActiveWindow = reach([](AppEnvironment& env) { env.captures().captureActiveWindow(); });
    commands.captureActiveWindowUnavailable = activeWindowUnavailable_;
    commands.captureScrolling = reach([](AppEnvironment& env) { env.scrolling().captureScrolling(); });
    commands.showSettings = reach([](AppEnvironment& env) { env.windows().showSettings(); });
    commands.showAbout = reach([](AppEnvironment& env) {
        // showSettings has to come first: settingsWindow() is dereferenced straight after it to
        // pick the tab. The shortcuts and diagnostics commands below keep the same order.
        env.windows().showSettings();
        env.windows().settingsWindow()->rootView()->tabs()->setCurrentIndex(SettingsRootView::about);
    });
    commands.captureRepeat = reach([](AppEnvironment& env) { env.captures().captureRepeat(); });
    commands.captureDelayed = reach([](AppEnvironment& env) { env.captures().captureDelayed(); });
    commands.showShortcuts = reach([](AppEnvironment& env) {
        env.windows().showSettings();
        env.windows().settingsWindow()->rootView()->tabs()->setCurrentIndex(SettingsRootView::shortcuts);
    });
    commands.showDiagnostics = reach([](AppEnvironment& env) {
        env.windows().showSettings();
        env.windows().settingsWindow()->rootView()->tabs()->setCurrentIndex(SettingsRootView::permissions);
    });
    commands.quit = reach([](AppEnvironment& env) { env.windows().quitAskingAboutUnsavedChanges(); });
    // reach makes only commands that return nothing, so this one carries its own QPointer check
    // and answers with an empty list once the environment has gone.
    commands.openWindows = [self = QPointer<AppEnvironment>(this)] {
        return self ? self->windows().openWindows() : std::vector<QWidget*>();
    };
    return commands;
}

QString AppEnvironment::versionString() {
    // KP_BUILD_NUMBER has to expand to a string literal, since QStringLiteral needs one at compile
    // time; an empty one is handled by the overload below.
    return versionString(QCoreApplication::applicationVersion(), QStringLiteral(KP_BUILD_NUMBER));
}

QString AppEnvironment::versionString(const QString& version, const QString& build) {
    // Each part is filled in on its own: version "1.2" with an empty build gives "1.2 (0)", and an
    // empty version with build "27" gives "0.0.0 (27)".
    return (version.isEmpty() ? QStringLiteral("0.0.0") : version) + QStringLiteral(" (") +
           (build.isEmpty() ? QStringLiteral("0") : build) + u')';
}

} // namespace kp
