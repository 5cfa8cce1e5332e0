#include "Kestrapix/AppServices.h"

#include "KPLog/Log.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPPlatform/AutostartEntry.h"
#include "KPPlatform/DefaultsMarkerStore.h"
#include "KPWayland/PortalHotKeyShim.h"
#include "KPWayland/PortalPermissionProbe.h"
#include "KPWayland/PortalRegistry.h"
#include "KPWayland/PortalScrollDriver.h"
#include "KPWayland/RemoteDesktopSession.h"
#include "KPWayland/ScreenCastFrames.h"
#include "KPWayland/ScreenshotPortal.h"
#include "KPWayland/WaylandCaptureService.h"
#include "KPWayland/WaylandClipboard.h"
#include "KPWayland/WaylandHotKeyShim.h"
#include "KPWayland/WaylandKeyboardLayout.h"
#include "KPWayland/WaylandScreens.h"
#include "KPWayland/WaylandUnavailable.h"
#include "KPX11/SystemDesktopScreens.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11CaptureSource.h"
#include "KPX11/X11HotKeyShim.h"
#include "KPX11/X11NotificationWindows.h"
#include "KPX11/X11PermissionProbe.h"
#include "KPX11/X11ScrollDriver.h"
#include "KPX11/X11WindowLocator.h"
#include "KPX11/X11WindowSystem.h"
#include "KPX11/XkbKeyboardLayout.h"
#include "Kestrapix/DesktopBackend.h"
#include "Kestrapix/Diagnostics.h"

#include <QDBusConnection>

#include <QStandardPaths>

namespace kp {

namespace {

void useX11(AppServices& services) {
    services.captureService = std::make_unique<X11CaptureService>(std::make_unique<X11CaptureSource>());
    services.permissions = std::make_unique<PermissionBroker>(
        std::make_unique<X11PermissionProbe>(), std::make_shared<DefaultsMarkerStore>(*services.defaults));
    services.desktop = makeSystemDesktop({&X11WindowSystem::copyImage, &X11WindowSystem::setTaskbarEntry,
                                          &X11WindowSystem::showFrameAhead, &X11WindowSystem::capsLockHeld,
                                          &X11WindowSystem::whenDestroyedFromOutside,
                                          [] { return X11NotificationWindows::watch(); }});
    services.makeAreaSelection = [](CaptureService& service) {
        return makeAreaSelector(service, std::make_unique<SystemDesktopScreens>());
    };
    services.makeHotKeyShim = [] { return std::make_unique<X11HotKeyShim>(); };
    services.scrollDriver = std::make_unique<X11ScrollDriver>();
    services.windowLocator = std::make_unique<X11WindowLocator>();
    services.keyboardLayout = &XkbKeyboardLayout::current;
}

// Recognised text and colour values take the image's road to the clipboard: Qt's own would need an input
// event of ours on a focused window, which a capture from the tray or a desktop key never brings.
class WaylandTextClipboard final : public TextClipboard {
public:
    bool setText(const QString& text) override { return WaylandClipboard::copyText(text); }
};

void useWayland(AppServices& services) {
    // Before any other portal call: the portal takes the id only then. Where it has no registry, the id
    // comes from the systemd scope the desktop started the program in, named after the desktop entry.
    if (PortalRegistry::isOffered(QDBusConnection::sessionBus())) {
        if (const auto problem = PortalRegistry::registerApplication(
                QDBusConnection::sessionBus(), QString::fromLatin1(applicationIdentifier)))
            qCWarning(kpApp) << "the application id was not registered:" << *problem;
    }
    services.keyboardLayout = &WaylandKeyboardLayout::current;
    // The service and the probe share one portal, which remembers its last answer.
    auto portal = std::make_shared<ScreenshotPortal>();
    // The driver and the probe share the input session; its grant is kept beside the other state.
    // It shares the screen too where the desktop can: one dialog and one grant cover both.
    auto input = std::make_shared<RemoteDesktopSession>(
        QDBusConnection::sessionBus(), Diagnostics::reportFolder() + QStringLiteral("/input-grant"),
        std::chrono::minutes(3), true);
    services.captureService = std::make_unique<WaylandCaptureService>(portal);
    services.scrollFrames =
        std::make_unique<WaylandCaptureService>(portal, std::make_shared<ScreenCastFrames>(input, portal));
    services.permissions =
        std::make_unique<PermissionBroker>(std::make_unique<PortalPermissionProbe>(portal, input),
                                           std::make_shared<DefaultsMarkerStore>(*services.defaults));
    services.desktop = makeSystemDesktop({&WaylandClipboard::copyImage, {}, {}, {}, {}, {}});
    services.textClipboard = std::make_unique<WaylandTextClipboard>();
    services.makeAreaSelection = [](CaptureService& service) {
        return makeAreaSelector(service, std::make_unique<WaylandDesktopScreens>());
    };
    if (PortalHotKeyShim::isOffered(QDBusConnection::sessionBus())) {
        services.makeHotKeyShim = [layout = services.keyboardLayout]() -> std::unique_ptr<HotKeyShim> {
            return std::make_unique<PortalHotKeyShim>(QDBusConnection::sessionBus(), layout);
        };
    } else {
        services.makeHotKeyShim = [] { return std::make_unique<WaylandHotKeyShim>(); };
    }
    if (!portal->offersWindowChoice()) {
        services.activeWindowUnavailable = QStringLiteral("This desktop shows programs no other windows, and "
                                                          "its screenshot portal offers no choice of one.");
    }
    services.scrollDriver = std::make_unique<PortalScrollDriver>(input);
    services.windowLocator = std::make_unique<WaylandWindowLocator>();
}

} // namespace

AppServices AppServices::system() {
    AppServices services;
    services.defaults = std::make_shared<DefaultsStore>();
    if (DesktopBackendChoice::current() == DesktopBackend::wayland)
        useWayland(services);
    else
        useX11(services);
    services.notifier = std::make_unique<DesktopNotifier>(QDBusConnection::sessionBus());
    // The notice of a run before this one (one without a tray) is replaced or withdrawn, never added to.
    services.notifier->keepRecordIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                                    QStringLiteral("/kestrapix/notification"));
    return services;
}

std::expected<void, QString> AppServices::writeAutostartEntry(bool wanted) {
    return wanted ? AutostartEntry::install(ApplicationIdentity::applicationPath())
                  : AutostartEntry::remove();
}

} // namespace kp
