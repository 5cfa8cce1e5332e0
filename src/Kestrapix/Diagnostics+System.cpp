/*
 * Ties the diagnostic report to the real machine and runs it. DiagnosticsHost::system() fills a
 * host mostly with functions, so a fact is read when the report asks for it and not when the host
 * is built. It starts with the X11 answers, and in a Wayland session later assignments replace
 * several of them, which makes the order matter. sessionLines() describes the session, its portals
 * and what they allow. runAndExit() builds the settings store, the permission broker and the host,
 * keeps them alive while the report is made, then publishes it and ends the event loop.
 */
#include "Kestrapix/Diagnostics.h"

#include "KPCaptureUI/AreaSelectionController.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPPlatform/DefaultsMarkerStore.h"
#include "KPPlatform/PermissionBroker.h"
#include "KPWayland/PortalNames.h"
#include "KPWayland/PortalPermissionProbe.h"
#include "KPWayland/ScreenshotPortal.h"
#include "KPWayland/WaylandCaptureService.h"
#include "KPWayland/WaylandKeyboardLayout.h"
#include "KPWayland/WaylandScreens.h"
#include "KPWayland/WaylandSession.h"
#include "KPX11/DesktopBridge.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11PermissionProbe.h"
#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"
#include "KPX11/XkbKeyboardLayout.h"
#include "Kestrapix/AppEnvironment.h"
#include "Kestrapix/DesktopBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <memory>

#include <unistd.h>

namespace kp {

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Only reads and words what it finds. The abilities below are derived from the backend in use and
// the portal versions, not tried out.
QStringList sessionLines() {
    const DesktopBackend backend = DesktopBackendChoice::current();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The variable is printed as it stands, beside a separate check for a live compositor, so the
    // two may disagree. With the variable unset and a compositor answering, the line ends in "? (a
    // Wayland compositor answers)".
    const QString type = qEnvironmentVariable("XDG_SESSION_TYPE");
    const bool waylandLive = !WaylandSession::compositorProblem().has_value();
    QStringList lines{QStringLiteral("Session:     ") + (type.isEmpty() ? QStringLiteral("?") : type) +
                          (waylandLive ? QStringLiteral(" (a Wayland compositor answers)") : QString()),
                      QStringLiteral("Backend:     ") + DesktopBackendChoice::name(backend)};
    // Reached when X11 was chosen although a compositor answers, for instance because
    // QT_QPA_PLATFORM names xcb or the portal has a problem.
    if (backend == DesktopBackend::x11 && waylandLive)
        lines << QStringLiteral("      XWayland: the X server shows only X programs' windows");
    lines << QStringLiteral("Desktop portals:");
    const auto version = [&](const QString& interface) { return portalVersion(bus, interface); };
    // The four versions are asked for once and kept, as the portal lines and the abilities both
    // use them. Zero stands for a portal that is not offered.
    const std::uint32_t screenshot = version(Portal::screenshotInterface);
    const std::uint32_t shortcuts = version(Portal::globalShortcutsInterface);
    const std::uint32_t remote = version(Portal::remoteDesktopInterface);
    const std::uint32_t cast = version(Portal::screenCastInterface);
    // A version of 2 gives "version 2", and 0 gives "not offered".
    const auto portalLine = [](const char* name, std::uint32_t v) {
        return QStringLiteral("  %1: ").arg(QLatin1String(name)) +
               (v ? QStringLiteral("version %1").arg(v) : QStringLiteral("not offered"));
    };
    lines << portalLine("Screenshot", screenshot) << portalLine("GlobalShortcuts", shortcuts)
          << portalLine("RemoteDesktop", remote) << portalLine("ScreenCast", cast);
    const bool wayland = backend == DesktopBackend::wayland;
    // Either watcher name on the bus is enough. The first test keeps a missing bus interface from
    // being used and makes the answer no.
    const bool tray =
        bus.interface() &&
        (bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")) ||
         bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.StatusNotifierWatcher")));
    // The portal is asked only on the Wayland backend; on X11 the test stops before a
    // ScreenshotPortal is made.
    const bool windowChoice = wayland && ScreenshotPortal(bus).offersWindowChoice();
    // Streams are shared with the input session of an automatic run only, and only whole monitors.
    const bool castsMonitors =
        cast &&
        (portalProperty(bus, Portal::screenCastInterface, QStringLiteral("AvailableSourceTypes")).toUInt() &
         1);
    // Each ability branches on the backend first, so on X11 the portal versions above do not
    // change these lines. Stream frames need both the RemoteDesktop portal and a ScreenCast portal
    // with the monitor bit set: source types of 3 pass, while 2, windows alone, falls back to
    // Screenshot calls.
    lines << QStringLiteral("Abilities:")
          << QStringLiteral("  Screenshot: ") +
                 (wayland ? (screenshot ? QStringLiteral("through the Screenshot portal")
                                        : QStringLiteral("no (no Screenshot portal)"))
                          : QStringLiteral("through the X server"))
          << QStringLiteral("  Window choice: ") +
                 (wayland ? (windowChoice ? QStringLiteral("yes (the portal's own dialog)")
                                          : QStringLiteral("no (the desktop's portal offers no choice of a "
                                                           "window): Capture Active Window is unavailable"))
                          : QStringLiteral("yes (the X server's window list)"))
          << QStringLiteral("  Shortcuts: ") +
                 (wayland
                      ? (shortcuts ? QStringLiteral("through the GlobalShortcuts portal (the desktop "
                                                    "assigns the keys)")
                                   : QStringLiteral("no global keys (bind \"kestrapix --capture ...\" in the "
                                                    "desktop's keyboard settings)"))
                      : QStringLiteral("grabbed on the X server"))
          << QStringLiteral("  Remote input: ") +
                 (wayland ? (remote ? QStringLiteral("through the RemoteDesktop portal, once allowed")
                                    : QStringLiteral("no (scrolling captures scroll by hand)"))
                          : QStringLiteral("through XTEST"))
          << QStringLiteral("  Scrolling frames: ") +
                 (wayland
                      ? (remote && castsMonitors
                             ? QStringLiteral("from the ScreenCast stream where it delivers, else Screenshot "
                                              "calls (by hand: Screenshot calls)")
                             : QStringLiteral("Screenshot calls"))
                      : QStringLiteral("read from the X server"))
          << QStringLiteral("  Tray: ") + (tray ? QStringLiteral("yes (StatusNotifierItem)")
                                                : yesNo(false) + QStringLiteral(" watcher"));
    return lines;
}

} // namespace

// The host keeps a reference to `broker` inside its functions, so the broker must outlive it. The
// bindings function is kept as well and is called when the report wants the keys.
DiagnosticsHost DiagnosticsHost::system(const PermissionBroker& broker,
                                        std::function<HotKeyCenter::Bindings()> bindings,
                                        std::optional<QString> noDisplay) {
    DiagnosticsHost host;
    // The parameter is moved from here, so the tests below read host.noDisplay instead.
    host.noDisplay = std::move(noDisplay);
    host.applicationID = [] { return std::optional(QString::fromLatin1(applicationIdentifier)); };
    host.version = [] { return AppEnvironment::versionString(); };
    host.applicationPath = [] { return ApplicationIdentity::applicationPath(); };
    // Tells a report shown in a terminal from one sent to a pipe or a file.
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
    // Hashes the program's file on disk, giving 64 hexadecimal digits. A file that cannot be
    // opened, or a read that fails midway, gives no digest instead of one over part of the file.
    host.executableDigest = []() -> std::optional<QString> {
        QFile file(ApplicationIdentity::applicationPath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return std::nullopt;
        return QString::fromLatin1(hash.result().toHex());
    };
    host.overlayConstructs = [] { return SelectionOverlayProbe::canConstruct(); };
    host.displays = [] { return DesktopBridge::currentTopology().displays(); };
    // The probe is a local of the coroutine, so it lives until the awaited answer is there.
    host.rootWindowReadable = []() -> Task<bool> {
        X11PermissionProbe probe;
        co_return co_await probe.captureProbe();
    };
    host.windowCounts = []() -> std::expected<WindowCounts, QString> {
        // Needs the connection of the running application; without one the caller gets a reason
        // instead of counts of zero, which would look like an empty screen.
        const auto session = X11Session::fromApplication();
        if (!session) return std::unexpected(QStringLiteral("no X11 display is open"));
        // Converted to the type of the window's process number, so that the comparison below is
        // between like types.
        const auto self = static_cast<std::uint32_t>(getpid());
        WindowCounts counts;
        for (const X11WindowInfo& window : X11Windows::onScreen(*session)) {
            // A window that names no process is not ours.
            if (window.pid && *window.pid == self) continue;
            // Titled windows are a part of the foreign ones. With three windows on screen, one of
            // them this process's own and one of the others without a title, the counts are 2
            // foreign and 1 titled.
            ++counts.foreign;
            if (!window.title.isEmpty()) ++counts.titled;
        }
        return counts;
    };
    // The service lives in the coroutine's frame until the capture is done, and the pointer's
    // image is left out of the picture.
    host.captureDisplayUnderPointer = []() -> Task<CaptureOutcome> {
        X11CaptureService service;
        co_return co_await service.capture(CaptureRequest{FullscreenCapture{}, CursorPolicy::exclude});
    };
    // Left unset without a display, so whoever uses this function must test it first.
    if (!host.noDisplay) host.desktopSession = &sessionLines;
    // Where no backend could be chosen, current() still says X11, so a run without a display also
    // returns here, with the X11 set of functions.
    if (DesktopBackendChoice::current() != DesktopBackend::wayland) return host;

    // A Wayland session: nothing here may ask an X server.
    host.wayland = true;
    // One portal object is shared by the permission probe and the capture below, and lives as long
    // as a function or service holds it.
    auto portal = std::make_shared<ScreenshotPortal>();
    // Replaces the X11 permission check set above, which would ask an X server.
    host.canPostInput = [] { return false; };
    host.keyboardLayout = &WaylandKeyboardLayout::current;
    host.displays = [] { return WaylandScreens::currentTopology().displays(); };
    // The captured portal belongs to the function stored in the host and not to the coroutine's
    // frame, so the host must still be alive when the coroutine reads it. The same goes for the
    // capture below.
    host.rootWindowReadable = [portal]() -> Task<bool> {
        PortalPermissionProbe probe(portal);
        co_return co_await probe.captureProbe();
    };
    host.captureDisplayUnderPointer = [portal]() -> Task<CaptureOutcome> {
        WaylandCaptureService service(portal);
        co_return co_await service.capture(CaptureRequest{FullscreenCapture{}, CursorPolicy::exclude});
    };
    return host;
}

namespace Diagnostics {

// The locals stay in the coroutine's frame while the report is awaited. They are destroyed in
// reverse order, so the host goes before the broker it refers to, and the broker before the
// settings store.
Task<void> runAndExit(std::optional<QString> noDisplay) {
    const auto defaults = std::make_shared<DefaultsStore>();
    std::unique_ptr<PermissionProbe> probe;
    // The probe has to match the backend already chosen, so choose() must have run before this.
    if (DesktopBackendChoice::current() == DesktopBackend::wayland)
        probe = std::make_unique<PortalPermissionProbe>(std::make_shared<ScreenshotPortal>());
    else
        probe = std::make_unique<X11PermissionProbe>();
    const PermissionBroker broker(std::move(probe), std::make_shared<DefaultsMarkerStore>(*defaults));
    // A store of its own for each report, so that the bindings are read as they are now.
    const DiagnosticsHost host = DiagnosticsHost::system(
        broker,
        [defaults] {
            // The function shares ownership of the defaults, so they stay valid for as long as the
            // host keeps it.
            const SettingsStore settings(defaults);
            return HotKeyCenter::configuredBindings(settings);
        },
        std::move(noDisplay));
    // The report is complete before it is published, so no partial one is written.
    publish(co_await fullReport(host), reportFileName);
    // Ends the running event loop, and has no effect before that loop has started;
    // DiagnosticModes::run() therefore starts this task from a timer. The status is 0 whatever the
    // report found.
    QCoreApplication::exit(0);
}

} // namespace Diagnostics
} // namespace kp
