#include "Kestrapix/AppServices.h"

#include "KPCapture/X11CaptureService.h"
#include "KPCapture/X11CaptureSource.h"
#include "KPHotKeys/X11HotKeyShim.h"
#include "KPPlatform/DefaultsMarkerStore.h"
#include "KPPlatform/X11PermissionProbe.h"

#include <QDBusConnection>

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
    return services;
}

} // namespace kp
