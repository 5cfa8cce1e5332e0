#include "Kestrapix/AppServices.h"

#include "KPPlatform/ApplicationIdentity.h"
#include "KPPlatform/AutostartEntry.h"
#include "KPPlatform/DefaultsMarkerStore.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11CaptureSource.h"
#include "KPX11/X11HotKeyShim.h"
#include "KPX11/X11PermissionProbe.h"
#include "KPX11/X11ScrollDriver.h"
#include "KPX11/X11WindowLocator.h"
#include "KPX11/XkbKeyboardLayout.h"

#include <QDBusConnection>

#include <QStandardPaths>

namespace kp {

AppServices AppServices::system() {
    AppServices services;
    services.defaults = std::make_shared<DefaultsStore>();
    services.captureService = std::make_unique<X11CaptureService>(std::make_unique<X11CaptureSource>());
    services.permissions = std::make_unique<PermissionBroker>(
        std::make_unique<X11PermissionProbe>(), std::make_shared<DefaultsMarkerStore>(*services.defaults));
    services.desktop = makeSystemDesktop();
    services.makeAreaSelection = [](CaptureService& service) { return makeAreaSelector(service); };
    services.makeHotKeyShim = [] { return std::make_unique<X11HotKeyShim>(); };
    services.scrollDriver = std::make_unique<X11ScrollDriver>();
    services.windowLocator = std::make_unique<X11WindowLocator>();
    services.notifier = std::make_unique<DesktopNotifier>(QDBusConnection::sessionBus());
    // The notice of a run before this one (one without a tray) is replaced or withdrawn, never added to.
    services.notifier->keepRecordIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                                    QStringLiteral("/kestrapix/notification"));
    services.keyboardLayout = &XkbKeyboardLayout::current;
    return services;
}

std::expected<void, QString> AppServices::writeAutostartEntry(bool wanted) {
    return wanted ? AutostartEntry::install(ApplicationIdentity::applicationPath())
                  : AutostartEntry::remove();
}

} // namespace kp
