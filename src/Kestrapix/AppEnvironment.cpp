#include "Kestrapix/AppEnvironment.h"

#include "KPEditorUI/EditorIcons.h"
#include "KPEditorUI/EditorWindowController.h"

#include "KPExport/Exporter.h"
#include "KPExport/SaveFormat.h"
#include "KPLog/Log.h"
#include "KPPersistence/SettingEnumerations.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPlatform/DefaultsMarkerStore.h"
#include "KPPlatform/DesktopNotifier.h"
#include "KPRecognitionUI/TextResultWindowController.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "Kestrapix/PermissionBridge.h"
#include "Kestrapix/PermissionPresenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <cstdio>
#include <utility>

namespace kp {

namespace {

SaveFormat saveFormat(SaveFormatSetting setting) {
    switch (setting) {
    case SaveFormatSetting::png:
        return SaveFormat::png;
    case SaveFormatSetting::jpeg:
        return SaveFormat::jpeg;
    case SaveFormatSetting::automatic:
        break;
    }
    return SaveFormat::automatic;
}

QString fileName(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string());
}

} // namespace

AppEnvironment::AppEnvironment() : AppEnvironment(AppServices::system()) {}

AppEnvironment::AppEnvironment(AppServices services)
    : defaults_(std::move(services.defaults)), captureService_(std::move(services.captureService)),
      permissions_(std::move(services.permissions)), settings_(std::make_unique<SettingsStore>(defaults_)),
      desktop_(std::move(services.desktop)), makeAreaSelection_(std::move(services.makeAreaSelection)),
      makeHotKeyShim_(std::move(services.makeHotKeyShim)), showInTray_(services.showInTray),
      confirmationDuration_(services.confirmationDuration), notifier_(std::move(services.notifier)),
      saves_(std::make_unique<SaveWorker>(std::move(services.saveImage))),
      scrollDriver_(std::move(services.scrollDriver)), windowLocator_(std::move(services.windowLocator)),
      clock_(services.clock), makeTextRecognizer_(std::move(services.makeTextRecognizer)),
      textClipboard_(std::move(services.textClipboard)),
      setLaunchAtLogin_(std::move(services.setLaunchAtLogin)),
      keyboardLayout_(std::move(services.keyboardLayout)) {
    // The file that went aside may hold the user's own edit: say where it is, not only on stderr.
    connect(defaults_.get(), &DefaultsStore::unreadableFileMovedAside, this, [this](const QString& keptAs) {
        announce(QStringLiteral("Settings reset"),
                 QStringLiteral("The settings file could not be read; it is kept as %1").arg(keptAs));
    });
}

AppEnvironment::~AppEnvironment() {
    gone_.cancel();
    // A save still running finishes its file; the tasks that awaited it resume now, see that the
    // environment went, and end.
    saves_->waitForDone();
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    if (confirmationTask_) confirmationTask_->cancel();
    if (countdown_) countdown_->cancel();
    removeQuitShortcutPolicy();
    // A selection still on screen ends now, while everything its capture road might reach still exists.
    areaSelection_.reset();
}

void AppEnvironment::keep(Task<void> task) {
    std::erase_if(running_, [](const Task<void>& t) { return t.isReady(); });
    if (!task.isReady()) running_.push_back(std::move(task));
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
    finishInterruptedSaves();
    installStatusItem();
    installMainMenu();
    installQuitShortcutPolicy();
    installHotKeys();
    followHotKeys();
    installTaskbarPolicy();
    announceWithoutTray();
    updateTaskbarPresence();
    followAppearanceSettings();
    // The broker keeps the state for the permissions overview; nothing waits for it.
    keep([](PermissionBroker& permissions) -> Task<void> {
        co_await permissions.refreshScreenRecording();
    }(*permissions_));
    followLaunchAtLogin();
    promptToMoveIfTranslocated();
}

void AppEnvironment::installHotKeys() {
    HotKeyCenter& centre = hotKeys();
    // Stored bindings that cannot be read are kept as they are while the defaults serve; say so, beside
    // what the settings file says of itself.
    if (centre.lastError()) qCWarning(kpHotKeys, "%s", qPrintable(*centre.lastError()));
    centre.onTrigger = [self = QPointer<AppEnvironment>(this)](HotKeyID id) {
        if (!self) return;
        switch (id) {
        case HotKeyID::captureArea:
            self->captureArea();
            break;
        case HotKeyID::captureRepeat:
            self->captureRepeat();
            break;
        case HotKeyID::captureFullscreen:
            self->captureFullscreen();
            break;
        case HotKeyID::captureDelayed:
            self->captureDelayed();
            break;
        case HotKeyID::captureWindow:
            self->captureActiveWindow();
            break;
        case HotKeyID::showApp:
            self->showEditor();
            break;
        case HotKeyID::captureScrolling:
            self->captureScrolling();
            break;
        case HotKeyID::recogniseText:
            self->recognizeText();
            break;
        }
    };
    reportUnavailableHotKeys(centre.registerAll());
}

// ---- capture commands -------------------------------------------------------------------------------------

void AppEnvironment::captureArea() {
    (void)areaSelection();
    if (isCapturing_) return;
    isCapturing_ = true;
    runCapture([this] { return areaBody(); });
}

void AppEnvironment::captureFullscreen() {
    // Read now: a capture keeps the pointer setting its command saw.
    const CursorPolicy cursor = cursorPolicy();
    if (isCapturing_) return;
    isCapturing_ = true;
    runCapture([this, cursor] { return serviceBody({FullscreenCapture{std::nullopt}, cursor}); });
}

void AppEnvironment::captureActiveWindow() {
    if (isCapturing_) return;
    isCapturing_ = true;
    const WindowBackdrop backdrop = windowBackdrop();
    runCapture([this, backdrop] {
        return serviceBody({ActiveWindowCapture{}, CursorPolicy::exclude, backdrop});
    });
}

Task<AppEnvironment::CaptureBodyResult> AppEnvironment::serviceBody(CaptureRequest request) {
    // Calls are made apart from their co_await: GCC 12 may destroy the temporaries of a co_await
    // expression twice.
    auto capturing = captureService_->capture(std::move(request));
    CaptureOutcome outcome = co_await capturing;
    if (!outcome) co_return std::unexpected(outcome.error());
    co_return std::optional<CaptureResult>(std::move(*outcome));
}

Task<AppEnvironment::CaptureBodyResult> AppEnvironment::areaBody() {
    AreaSelectionController::Outcome outcome = co_await areaSelection().selectRegion();
    if (!outcome) co_return std::unexpected(outcome.error());
    if (!*outcome) co_return std::optional<CaptureResult>();
    const AreaSelectionController::Selection& selection = **outcome;
    lastArea_ = RememberedArea{selection.rect(), selection.displayID()};
    CaptureProvenance provenance(QDateTime::currentDateTime(), selection.rect(), selection.pixelScale(), {},
                                 selection.displayID(), false);
    co_return std::optional<CaptureResult>(CaptureResult(selection.image(), std::move(provenance)));
}

void AppEnvironment::runCapture(CaptureBody body) {
    keep(captureRoad(std::move(body)));
}

Task<void> AppEnvironment::withdrawConfirmation() {
    if (!statusItem_) co_return;
    keysNoticeShowing_ = false; // a standing notice comes back once the capture is over
    auto withdrawing = statusItem_->withdrawNotification();
    co_await withdrawing;
}

Task<void> AppEnvironment::captureRoad(CaptureBody body) {
    // Copied into the frame: the token outlives the environment, so each resumption can ask whether it went.
    const CancellationToken gone = gone_.token();
    auto gate = PermissionPresenter::ensureScreenRecording(*permissions_, *desktop_, gone);
    const bool permitted = co_await gate;
    if (gone.isCancelled()) co_return;
    if (permitted) {
        auto withdrawing = withdrawConfirmation();
        co_await withdrawing;
        if (gone.isCancelled()) co_return;
        auto running = body();
        CaptureBodyResult result = co_await running;
        if (gone.isCancelled()) co_return;
        if (!result) {
            presentCaptureError(result.error());
        } else if (*result) {
            auto delivering = deliver(std::move(**result));
            co_await delivering;
            if (gone.isCancelled()) co_return;
        }
    }
    isCapturing_ = false;
    countdown_.reset(); // a delayed capture the permission gate stopped
    emit captureFinished();
}

// ---- delivery ---------------------------------------------------------------------------------------------

Task<void> AppEnvironment::deliver(CaptureResult result) {
    const CancellationToken gone = gone_.token();
    const AfterCapture action = (*settings_)[Settings::afterCapture];
    const RasterImage& image = result.image();
    if (opensEditor(action)) {
        openEditor(result);
        co_return;
    }
    QStringList parts;
    bool copied = false;
    if (copies(action) && desktop_->copyImage(image)) {
        copied = true;
        parts << QStringLiteral("copied");
    }
    if (saves(action)) {
        auto saving = saveImage(image);
        SaveOutcome saved = co_await saving;
        if (gone.isCancelled()) co_return;
        if (saved) {
            parts << fileName(saved->url);
            announce(QStringLiteral("Saved"), parts.join(u" · "),
                     QString::fromStdString(saved->url.string()));
            co_return;
        }
        // Save only keeps no other copy: a failed save must not lose the capture or look like success.
        if (!copies(action)) {
            announceSaveFailure(saved.error(), copied, image);
            co_return;
        }
    }
    announce(QStringLiteral("Captured"), parts.isEmpty() ? QStringLiteral("Done") : parts.join(u" · "));
}

void AppEnvironment::announceSaveFailure(const SaveError& error, bool alreadyCopied,
                                         const RasterImage& image) {
    QStringList parts{message(error)};
    if (alreadyCopied || desktop_->copyImage(image))
        parts << QStringLiteral("the capture is on the clipboard");
    announce(QStringLiteral("Save failed"), parts.join(u" · "));
}

QString AppEnvironment::saveFolder() {
    const QString folder = settings_->screenshotFolder();
    const std::optional<QString> chosen = settings_->chosenScreenshotFolder();
    if (!chosen || *chosen == folder) return folder;
    // Removed, perhaps by a clean-up of the user's: its place is still there, so it is made again.
    if (QFileInfo(QFileInfo(*chosen).absolutePath()).isDir() && QDir().mkdir(*chosen)) return *chosen;
    folderNotePending_ =
        QStringLiteral("the screenshots folder %1 is missing and could not be made again, so "
                       "the capture went to %2")
            .arg(QDir::toNativeSeparators(*chosen), QDir::toNativeSeparators(folder));
    return folder;
}

Task<SaveOutcome> AppEnvironment::saveImage(RasterImage image) {
    // Everything the worker needs is read here, on the main thread, as the settings are now.
    const SettingsStore& s = *settings_;
    std::string nameTemplate = s[Settings::filenameTemplate].toStdString();
    if (Exporter::refusesTemplate(nameTemplate)) {
        nameTemplate = std::string(Exporter::defaultTemplate);
        if (!templateRefusalSaid_) templateRefusalPending_ = true;
    }
    SaveJob job{std::move(image),
                std::filesystem::path(saveFolder().toStdString()),
                saveFormat(s[Settings::saveFormat]),
                s[Settings::downscaleRetina],
                std::move(nameTemplate),
                s[Settings::jpegQuality]};
    auto saving = saves_->save(std::move(job));
    SaveOutcome outcome = co_await saving;
    co_return outcome;
}

// ---- confirmation -----------------------------------------------------------------------------------------

void AppEnvironment::announce(const QString& title, const QString& body, const std::optional<QString>& file) {
    if (folderNotePending_) {
        const QString said = *std::exchange(folderNotePending_, std::nullopt);
        return announce(title, body + QStringLiteral(" · ") + said, file);
    }
    if (templateRefusalPending_) {
        templateRefusalPending_ = false;
        templateRefusalSaid_ = true;
        const QString said =
            QStringLiteral("the file-name template names another folder or holds a control character, so "
                           "the default name was used");
        return announce(title, body + QStringLiteral(" · ") + said, file);
    }
    lastReceiptURL_ = file;
    const bool kept = std::exchange(keepNextNotification_, false);
    if ((*settings_)[Settings::confirmation] != ConfirmationStyle::menuBar) return;
    if (!statusItem_) return;
    // The tray flashes a saved file's name; the desktop's notification says what happened and names the
    // file in its body, never twice. A later notification takes the place of the one showing, a kept one
    // included.
    keysNoticeShowing_ = kept;
    statusItem_->showConfirmation(u' ' + (file ? QFileInfo(*file).fileName() : title), body,
                                  StatusItem::Notice{title, body}, kept);
    if (confirmationTask_) confirmationTask_->cancel();
    confirmationTask_.emplace();
    resetConfirmation(confirmationTask_->token(), confirmationDuration_);
}

Task<void> AppEnvironment::resetConfirmation(CancellationToken token, std::chrono::milliseconds after) {
    // A cancelled sleep means a newer flash or the end of the environment: touch nothing then.
    auto sleeping = sleepFor(after, std::move(token));
    const bool slept = co_await sleeping;
    if (!slept) co_return;
    if (statusItem_) statusItem_->clearConfirmation();
    restoreKeysNotice();
}

void AppEnvironment::presentCaptureError(const CaptureError& error) {
    if (!error.isPermissionFailure()) {
        announce(QStringLiteral("Screenshot failed"), error.message());
        return;
    }
    PermissionPresenter::present({QStringLiteral("Screen recording permission is needed"),
                                  permissions_->advice(PermissionKind::screenRecording),
                                  PermissionPresenter::usualButtons},
                                 *permissions_, *desktop_);
}

CursorPolicy AppEnvironment::cursorPolicy() const {
    return (*settings_)[Settings::cursor] == CursorSetting::include ? CursorPolicy::include
                                                                    : CursorPolicy::exclude;
}

QString AppEnvironment::versionString() {
    return versionString(QCoreApplication::applicationVersion(), QStringLiteral(KP_BUILD_NUMBER));
}

QString AppEnvironment::versionString(const QString& version, const QString& build) {
    return (version.isEmpty() ? QStringLiteral("0.0.0") : version) + QStringLiteral(" (") +
           (build.isEmpty() ? QStringLiteral("0") : build) + u')';
}

} // namespace kp
