#include "KPX11/X11WindowLocator.h"

#include "KPX11/X11PointMapping.h"

#include "KPX11/X11Session.h"
#include "KPX11/X11Windows.h"

#include <unistd.h>

namespace kp {

std::optional<WindowLocator::Owner> X11WindowLocator::windowOwner(ScreenPoint at) {
    auto session = X11Session::fromApplication();
    if (!session) return std::nullopt;
    const auto native = X11PointMapping::toNative(at);
    if (!native) return std::nullopt;
    const auto self = static_cast<std::uint32_t>(getpid());
    for (const X11WindowInfo& info : X11Windows::onScreen(*session)) {
        if (!info.frame.contains(*native)) continue;
        // Panels, menus and docks, our own windows (the selection overlay among them) and clients that name
        // no process are looked through: none of them is the page to scroll.
        if (!info.isOrdinary || !info.pid || *info.pid == self) continue;
        return Owner{info.title.isEmpty() ? QStringLiteral("That window") : info.title, *info.pid, info.id};
    }
    return std::nullopt;
}

} // namespace kp
