/*
 * Joins two views of one desktop, Qt's screens in points and the X server's RandR monitors in
 * root-window pixels, by the atom of the monitor's name, which serves as display identifier.
 * currentLayout is the centre: it takes monitors and UUIDs from a cache, pairs them with Qt's
 * screens, and passes the list to topology, which flips the frames to y-up and on to screen space.
 * The cache is a static object that Qt's screen signals mark stale. Around this stand lookups by
 * identifier and conversions of points and rectangles between the spaces.
 */
#include "KPX11/DesktopBridge.h"

#include "KPPlatform/Task.h"
#include "KPX11/X11Session.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

#include <xcb/randr.h>

#include <cassert>
#include <vector>

namespace kp {

std::optional<QRect> DesktopLayout::nativeGeometry(std::uint32_t displayID) const {
    for (const auto& [id, rect] : nativeGeometries) {
        if (id == displayID) return rect;
    }
    return std::nullopt;
}

namespace DesktopBridge {

namespace {

struct Monitor {
    // Doubles as the display identifier.
    xcb_atom_t name;
    QRect geometry;
    // In the server's order, which decides whose EDID uuidsOf uses.
    std::vector<xcb_randr_output_t> outputs;
};

// Empty when RandR is absent or the request fails; currentLayout then falls back to geometry
// computed from Qt's screens.
std::vector<Monitor> randrMonitors(const X11Session& session) {
    auto* c = session.connection();
    if (!session.hasExtension(&xcb_randr_id)) return {};
    // The final 1 asks for active monitors only.
    auto reply = fetchReply(c, xcb_randr_get_monitors(c, session.root(), 1), xcb_randr_get_monitors_reply);
    if (!reply) return {};
    std::vector<Monitor> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply->get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const auto* m = it.data;
        const auto* outputs = xcb_randr_monitor_info_outputs(m);
        // The outputs lie in the reply's memory, so they are copied for the Monitor to outlive it.
        monitors.push_back(
            {m->name, QRect(m->x, m->y, m->width, m->height),
             std::vector<xcb_randr_output_t>(outputs, outputs + xcb_randr_monitor_info_outputs_length(m))});
    }
    return monitors;
}

// Asks the server anew instead of using the cache.
std::optional<Monitor> monitorWithID(std::uint32_t displayID) {
    auto session = X11Session::fromApplication();
    if (!session) return std::nullopt;
    for (auto& m : randrMonitors(*session)) {
        if (m.name == displayID) return m;
    }
    return std::nullopt;
}

// All display UUIDs are derived in this namespace, so equal EDIDs give equal UUIDs on every machine.
const QUuid displayNamespace = QUuid::createUuidV5(
    QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), QStringLiteral("displays.kestrapix.dev"));

std::string uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// The UUID of each monitor: from the EDID of its first output that has one, else from its name. The EDID
// requests of all monitors go out together, so the whole list costs one round trip.
std::vector<std::optional<std::string>> uuidsOf(const X11Session& session,
                                                const std::vector<Monitor>& monitors) {
    auto* c = session.connection();
    const xcb_atom_t edid = session.atoms().atom("EDID");
    // cookies[i] holds the requests for monitors[i], one for each output.
    std::vector<std::vector<xcb_randr_get_output_property_cookie_t>> cookies(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // Without the atom no request goes out, and each monitor gets its UUID from its name.
        if (edid == XCB_ATOM_NONE) break;
        for (xcb_randr_output_t output : monitors[i].outputs) {
            // The length 256 counts 32-bit units, so at most 1024 bytes come back, room for eight
            // EDID blocks of 128 bytes.
            cookies[i].push_back(
                xcb_randr_get_output_property(c, output, edid, XCB_ATOM_INTEGER, 0, 256, 0, 0));
        }
    }
    std::vector<std::optional<std::string>> uuids(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        for (auto cookie : cookies[i]) {
            // Fetched even when an earlier output has already given the UUID: a reply nobody
            // claims would stay queued in the connection.
            auto reply = fetchReply(c, cookie, xcb_randr_get_output_property_reply);
            if (uuids[i] || !reply || (*reply)->format != 8) continue;
            const QByteArray bytes(
                reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply->get())),
                xcb_randr_get_output_property_data_length(reply->get()));
            if (!bytes.isEmpty()) uuids[i] = uuidText(QUuid::createUuidV5(displayNamespace, bytes));
        }
        if (uuids[i]) continue;
        // DP-1 is hashed as "output:DP-1". A monitor whose name cannot be read either stays
        // without a UUID.
        const std::string name = session.atoms().name(monitors[i].name);
        if (!name.empty())
            uuids[i] =
                uuidText(QUuid::createUuidV5(displayNamespace, QString::fromStdString("output:" + name)));
    }
    return uuids;
}

// The monitors with their UUIDs as the server last described them. Qt learns of every RandR change and
// updates its screens; the list is read again after any such change, so every capture does not pay two
// round trips for an answer that rarely changes.
struct MonitorCache {
    // Clearing this is all a signal does; the lists are rebuilt at the next request, so a burst of
    // changes costs one read.
    bool valid = false;
    std::vector<Monitor> monitors;
    // uuids[i] belongs to monitors[i].
    std::vector<std::optional<std::string>> uuids;
};

MonitorCache& monitorCache(const X11Session& session) {
    static MonitorCache cache;
    static bool watching = false;
    // The connections are made at the first call only; repeating them would add another set of
    // handlers each time.
    if (!watching) {
        watching = true;
        // Needs no capture because the cache is static, so the handler may outlive this call.
        auto invalidate = [] { cache.valid = false; };
        auto watchScreen = [invalidate](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, invalidate);
            QObject::connect(screen, &QScreen::physicalSizeChanged, qGuiApp, invalidate);
        };
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen);
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                         [invalidate, watchScreen](QScreen* screen) {
                             // A screen plugged in later needs its own connections, or its
                             // geometry changes would leave the cache standing.
                             watchScreen(screen);
                             invalidate();
                         });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, invalidate);
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, invalidate);
    }
    if (!cache.valid) {
        cache.monitors = randrMonitors(session);
        // Built from the list just read, which keeps the two lists the same length and in the same
        // order.
        cache.uuids = uuidsOf(session, cache.monitors);
        cache.valid = true;
    }
    return cache;
}

std::string nameOf(const QScreen* screen) {
    // Where Qt reports neither manufacturer nor model, the screen's own name is used.
    const QString model = (screen->manufacturer() + u' ' + screen->model()).trimmed();
    return (model.isEmpty() ? screen->name() : model).toStdString();
}

QRectF primaryGeometryNow() {
    auto* primary = QGuiApplication::primaryScreen();
    // As a QRectF, whose bottom() is y + height. QRect::bottom() is one less and would shift every
    // flipped y by a pixel.
    return primary ? QRectF(primary->geometry()) : QRectF();
}

} // namespace

QPointF windowSystemPoint(QPointF qtPoint, const QRectF& primaryGeometry) {
    // On a primary screen from y 0 to 1080, Qt's y 100 becomes 980. The same formula leads back,
    // since 1080 - 980 is 100.
    return {qtPoint.x(), primaryGeometry.bottom() - qtPoint.y()};
}

QRectF windowSystemRect(const QRectF& qtRect, const QRectF& primaryGeometry) {
    // The lower edge becomes the new y, since y now grows upward: with the primary bottom at 1080,
    // y 100 and height 200 give 780.
    return {qtRect.x(), primaryGeometry.bottom() - (qtRect.y() + qtRect.height()), qtRect.width(),
            qtRect.height()};
}

// Works from the list alone, without asking Qt or the server. The frames are flipped in two
// passes, as the second flip needs the bounds of all of them.
DisplayTopology topology(std::span<const ScreenInfo> screens) {
    if (screens.empty()) return DisplayTopology::empty;
    const QRectF primary = screens.front().geometry;
    std::vector<QRectF> frames;
    for (const auto& s : screens)
        frames.push_back(windowSystemRect(s.geometry, primary));
    QRectF united = frames.front();
    for (std::size_t i = 1; i < frames.size(); ++i)
        united = united.united(frames[i]);
    // The flip to screen space depends only on the bounds, so a topology of bounds alone performs it.
    const DisplayTopology bounds({}, ScreenRect(united));

    std::vector<DisplaySnapshot> displays;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        displays.emplace_back(screens[i].displayID, screens[i].uuid,
                              bounds.topDownRect(ScreenRect(frames[i])), PixelScale(screens[i].scale), i == 0,
                              screens[i].localizedName);
    }
    return DisplayTopology(std::move(displays), bounds.globalYUpBounds());
}

DesktopLayout currentLayout() {
    assert(isMainThread());
    QList<QScreen*> screens = QGuiApplication::screens();
    // topology takes the first entry for the primary screen and mirrors everything about its
    // bottom edge, so the primary has to lead.
    if (auto* primary = QGuiApplication::primaryScreen(); primary && screens.indexOf(primary) > 0) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    auto session = X11Session::fromApplication();
    std::vector<Monitor> monitors;
    std::vector<std::optional<std::string>> uuids;
    // Without an X11 session both lists stay empty, and each display keeps its computed rectangle
    // and has no UUID.
    if (session) {
        const MonitorCache& cache = monitorCache(*session);
        monitors = cache.monitors;
        uuids = cache.uuids;
    }
    DesktopLayout layout;
    std::vector<ScreenInfo> infos;
    for (QScreen* s : screens) {
        const std::uint32_t id = displayID(s);
        std::optional<std::string> uuid;
        // Without RandR monitors, Qt keeps a screen's native top-left and divides only its size by the scale.
        QRect native(s->geometry().topLeft(),
                     (QSizeF(s->geometry().size()) * s->devicePixelRatio()).toSize());
        // A monitor with the same identifier replaces the computed rectangle, because its numbers
        // are root-window pixels from the server itself.
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            if (monitors[i].name != id) continue;
            uuid = uuids[i];
            native = monitors[i].geometry;
        }
        infos.push_back({id, uuid, QRectF(s->geometry()), s->devicePixelRatio(), nameOf(s)});
        // Added in the same pass as infos, which gives both lists the same order.
        layout.nativeGeometries.emplace_back(id, native);
    }
    layout.topology = topology(infos);
    return layout;
}

DisplayTopology currentTopology() {
    return currentLayout().topology;
}

std::uint32_t displayID(const QScreen* screen) {
    if (!screen) return 0;
    auto session = X11Session::fromApplication();
    if (!session || screen->name().isEmpty()) return 0;
    // Qt names its screens after the RandR monitors; a monitor's name is an atom unique on the server.
    return session->atoms().atom(screen->name().toStdString());
}

std::optional<std::string> uuidString(std::uint32_t displayID) {
    auto session = X11Session::fromApplication();
    // 0 is what displayID gives for no screen, so it is turned away before the server is asked.
    if (!session || displayID == 0) return std::nullopt;
    auto monitor = monitorWithID(displayID);
    if (!monitor) return std::nullopt;
    // One monitor in gives one entry out, so front() exists even when that entry is none.
    return uuidsOf(*session, {*monitor}).front();
}

QScreen* screen(const DisplaySnapshot& display) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (displayID(s) == display.displayID()) return s;
    }
    return nullptr;
}

// Builds a whole layout for one answer. A caller that already holds a DesktopLayout can ask it
// instead and stay consistent with its topology.
std::optional<QRect> nativeGeometry(std::uint32_t displayID) {
    return currentLayout().nativeGeometry(displayID);
}

// Flips Qt's cursor position about the primary screen as it is now, then converts it with the
// bounds of the topology passed in. The two agree only while that topology still describes the
// current desktop.
ScreenPoint mouseLocation(const DisplayTopology& topology) {
    assert(isMainThread());
    return toTopDown(windowSystemPoint(QPointF(QCursor::pos()), primaryGeometryNow()), topology);
}

// This and the three conversions below take their bounds from the topology passed in, so values
// that belong together should go through the same one.
QPointF toBottomUp(ScreenPoint point, const DisplayTopology& topology) {
    return topology.bottomUpPoint(point).toQPointF();
}

QRectF toBottomUp(const ScreenRect& rect, const DisplayTopology& topology) {
    return topology.bottomUpRect(rect).toQRectF();
}

ScreenPoint toTopDown(QPointF point, const DisplayTopology& topology) {
    return topology.topDownPoint(ScreenPoint(point));
}

ScreenRect toTopDown(const QRectF& rect, const DisplayTopology& topology) {
    return topology.topDownRect(ScreenRect(rect));
}

} // namespace DesktopBridge
} // namespace kp
