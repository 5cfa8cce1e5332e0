#include "Kestrapix/Diagnostics.h"

#include "KPCaptureUI/AreaSelectionController.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPPlatform/DefaultsMarkerStore.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPX11/DesktopBridge.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11PermissionProbe.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"
#include "KPX11/XkbKeyboardLayout.h"
#include "Kestrapix/AppEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <memory>

#include <unistd.h>

namespace kp {

DiagnosticsHost DiagnosticsHost::system(const PermissionBroker& broker,
                                        std::function<HotKeyCenter::Bindings()> bindings,
                                        std::optional<QString> noDisplay) {
    DiagnosticsHost host;
    host.noDisplay = std::move(noDisplay);
    host.applicationID = [] { return std::optional(QString::fromLatin1(applicationIdentifier)); };
    host.version = [] { return AppEnvironment::versionString(); };
    host.applicationPath = [] { return ApplicationIdentity::applicationPath(); };
    host.standardOutputIsTerminal = [] { return isatty(STDOUT_FILENO) == 1; };
    host.runsFromTemporaryFolder = [&broker] { return broker.runsFromTemporaryFolder(); };
    host.copiesOnDisk = [&broker] { return broker.installedCopies(); };
    host.isBuildArtefact = [](const QString& path) { return Diagnostics::isInsideBuildTree(path); };
    host.canPostInput = [] { return X11PermissionProbe().isAccessibilityTrusted(false); };
    host.configuredBindings = std::move(bindings);
    host.systemShortcuts = [] { return HotKeyCenter::systemScreenshotShortcuts(); };
    // Without a display the server's keymap cannot be read: the keys are named as a US layout has them.
    if (host.noDisplay)
        host.keyboardLayout = [] { return XkbKeyboardLayout::fromNames("evdev", "pc105", "us"); };
    else
        host.keyboardLayout = &XkbKeyboardLayout::current;
    host.executableDigest = []() -> std::optional<QString> {
        QFile file(ApplicationIdentity::applicationPath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return std::nullopt;
        return QString::fromLatin1(hash.result().toHex());
    };
    host.overlayConstructs = [] { return SelectionOverlayProbe::canConstruct(); };
    host.displays = [] { return DesktopBridge::currentTopology().displays(); };
    host.rootWindowReadable = []() -> Task<bool> {
        X11PermissionProbe probe;
        co_return co_await probe.captureProbe();
    };
    host.windowCounts = []() -> std::expected<WindowCounts, QString> {
        const auto session = X11Session::fromApplication();
        if (!session) return std::unexpected(QStringLiteral("no X11 display is open"));
        const auto self = static_cast<std::uint32_t>(getpid());
        WindowCounts counts;
        for (const X11WindowInfo& window : X11Windows::onScreen(*session)) {
            // A window that names no process is not ours.
            if (window.pid && *window.pid == self) continue;
            ++counts.foreign;
            if (!window.title.isEmpty()) ++counts.titled;
        }
        return counts;
    };
    host.captureDisplayUnderPointer = []() -> Task<CaptureOutcome> {
        X11CaptureService service;
        co_return co_await service.capture(CaptureRequest{FullscreenCapture{}, CursorPolicy::exclude});
    };
    return host;
}

namespace Diagnostics {

Task<void> runAndExit(std::optional<QString> noDisplay) {
    const auto defaults = std::make_shared<DefaultsStore>();
    const PermissionBroker broker(std::make_unique<X11PermissionProbe>(),
                                  std::make_shared<DefaultsMarkerStore>(*defaults));
    // A store of its own for each report, so that the bindings are read as they are now.
    const DiagnosticsHost host = DiagnosticsHost::system(
        broker,
        [defaults] {
            const SettingsStore settings(defaults);
            return HotKeyCenter::configuredBindings(settings);
        },
        std::move(noDisplay));
    publish(co_await fullReport(host), reportFileName);
    QCoreApplication::exit(0);
}

} // namespace Diagnostics
} // namespace kp
