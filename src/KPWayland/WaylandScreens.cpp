/*
 * Turns Qt's screens into display snapshots measured in points, and cuts areas out of a picture of
 * the whole desktop. Layout units become points through layoutUnitsPerPoint, which looks a screen
 * up by name in a cache filled from WaylandOutputs::read. desktopBounds stays in layout units,
 * while pointGeometry and fromLayout shrink to points and keep the screen's top-left corner fixed.
 * currentTopology builds its snapshots on pointGeometry, and the class at the end forwards to
 * these functions.
 */
#include "KPWayland/WaylandScreens.h"

#include "KPWayland/WaylandOutputs.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <map>

namespace kp::WaylandScreens {

std::uint32_t displayID(const QScreen* screen) {
    if (!screen) return 0;
    // FNV-1a of the output name.
    std::uint32_t hash = 2166136261u;
    for (const char c : screen->name().toUtf8()) {
        // Through unsigned char, so a byte above 127 gives the same number whether char is signed
        // or not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // 0 already stands for a null screen, so a hash that comes out as 0 is moved to 1.
    return hash == 0 ? 1 : hash;
}

// Hashes the names of the current screens anew instead of keeping a table, so the identifier of an
// output that has gone gives null.
QScreen* screen(std::uint32_t id) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (displayID(s) == id) return s;
    }
    return nullptr;
}

namespace {

// What the outputs say changes only with what Qt says of its screens: they are asked again then.
struct LayoutUnits {
    // The screensAsSeen text that perPoint was built for; any other text makes the entries stale.
    QString seenAs;
    // By screen name. A screen that matched no output has no entry and counts as 1.
    std::map<QString, double> perPoint;
};

// Joins each screen's name, geometry and scale into one text, so a single comparison notices a
// screen added, removed, moved, resized or rescaled. A lone screen DP-1 gives "DP-1 0,0 1920x1080
// 1;".
QString screensAsSeen() {
    QString seen;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        seen += QStringLiteral("%1 %2,%3 %4x%5 %6;")
                    .arg(s->name())
                    .arg(g.x())
                    .arg(g.y())
                    .arg(g.width())
                    .arg(g.height())
                    .arg(s->devicePixelRatio());
    }
    return seen;
}

const LayoutUnits& layoutUnits() {
    static LayoutUnits known;
    QString seen = screensAsSeen();
    if (seen == known.seenAs) return known;
    // Stored before the outputs are read: if read finds none, the empty map stays and the
    // compositor is not asked again until the screens change.
    known = LayoutUnits{std::move(seen), {}};
    const std::vector<WaylandOutputs::Output> outputs = WaylandOutputs::read();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* s : screens) {
        // Qt places a screen where the compositor places its output; with one of each, they are one.
        const auto output =
            std::find_if(outputs.begin(), outputs.end(), [&](const WaylandOutputs::Output& o) {
                return o.position == s->geometry().topLeft() || (outputs.size() == 1 && screens.size() == 1);
            });
        if (output != outputs.end())
            known.perPoint[s->name()] = WaylandOutputs::layoutUnitsPerPoint(s->geometry().size(), *output);
    }
    return known;
}

// A point in a gap or beyond every screen falls to the first screen, so null means there are no
// screens. QRectF::contains counts edges as inside, so a point on a shared border goes to the
// earlier screen.
const QScreen* screenInLayoutAt(QPointF layoutPoint) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* s : screens)
        if (QRectF(s->geometry()).contains(layoutPoint)) return s;
    return screens.isEmpty() ? nullptr : screens.front();
}

} // namespace

double layoutUnitsPerPoint(const QScreen* screen) {
    if (!screen) return 1.0;
    const LayoutUnits& units = layoutUnits();
    const auto found = units.perPoint.find(screen->name());
    return found == units.perPoint.end() ? 1.0 : found->second;
}

QRect pointGeometry(const QScreen* screen) {
    if (!screen) return {};
    const QRect g = screen->geometry();
    const double perPoint = layoutUnitsPerPoint(screen);
    if (perPoint == 1.0) return g;
    // At 2 units a point, 3840 by 2160 becomes 1920 by 1080. The corner is not divided, so a
    // neighbour stays at its place in the layout and a gap may open between the two.
    return QRect(g.topLeft(),
                 QSize(int(std::lround(g.width() / perPoint)), int(std::lround(g.height() / perPoint))));
}

QPointF fromLayout(QPointF layoutPoint) {
    const QScreen* s = screenInLayoutAt(layoutPoint);
    if (!s) return layoutPoint;
    const QPointF corner = s->geometry().topLeft();
    // Only the distance from the corner is divided: with the corner at 3840,0 and 2 units a point,
    // 4040,100 becomes 3940,50.
    return corner + (layoutPoint - corner) / layoutUnitsPerPoint(s);
}

QRect desktopBounds() {
    // Uniting with a null rectangle gives the other one, so the origin is not drawn into the
    // result.
    QRect united;
    for (const QScreen* s : QGuiApplication::screens())
        united = united.united(s->geometry());
    return united;
}

DisplayTopology currentTopology() {
    QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return DisplayTopology::empty;
    // The flip below and the i == 0 flag both take the first screen for the primary one, so it has
    // to lead the list.
    if (auto* primary = QGuiApplication::primaryScreen(); primary && screens.indexOf(primary) > 0) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    // The y-up window-system space mirrors Qt's about the primary screen's bottom edge.
    const QRectF primary = pointGeometry(screens.front());
    const auto yUp = [&](const QRectF& r) {
        // The lower edge becomes the new y: below a primary screen 1080 high, y 100 and height 200
        // give 1080 - 300 = 780.
        return QRectF(r.x(), primary.bottom() - (r.y() + r.height()), r.width(), r.height());
    };
    QRectF united = yUp(pointGeometry(screens.front()));
    for (const QScreen* s : screens)
        united = united.united(yUp(pointGeometry(s)));
    // Every screen must be in the united rectangle before any frame is flipped to top-down, so a
    // topology without displays is made first to do it.
    const DisplayTopology bounds({}, ScreenRect(united));
    std::vector<DisplaySnapshot> displays;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QScreen* s = screens[i];
        const QString model = (s->manufacturer() + u' ' + s->model()).trimmed();
        displays.emplace_back(
            displayID(s), std::nullopt, bounds.topDownRect(ScreenRect(yUp(pointGeometry(s)))),
            PixelScale(s->devicePixelRatio()), i == 0, (model.isEmpty() ? s->name() : model).toStdString());
    }
    return DisplayTopology(std::move(displays), bounds.globalYUpBounds());
}

QImage cut(const QImage& desktop, const QRect& desktopBounds, const QRectF& logicalRect, QSize wanted) {
    if (desktopBounds.isEmpty() || desktop.isNull()) return {};
    // The portal draws the desktop at one scale for all of it (the largest of its outputs).
    const double pictureScale = double(desktop.width()) / desktopBounds.width();
    // With bounds from x -1920, 3840 wide, and a picture 7680 wide, the scale is 2 and logical x 0
    // lands at 1920 * 2 = 3840.
    const QRectF inPicture((logicalRect.x() - desktopBounds.x()) * pictureScale,
                           (logicalRect.y() - desktopBounds.y()) * pictureScale,
                           logicalRect.width() * pictureScale, logicalRect.height() * pictureScale);
    // The tolerance absorbs floating-point error from fractional scales. When the sizes agree,
    // pixels are copied as they are and only the corner is rounded, so no smoothing blurs them.
    if (std::abs(inPicture.width() - wanted.width()) < 1e-6 &&
        std::abs(inPicture.height() - wanted.height()) < 1e-6) {
        const QRect exact(int(std::lround(inPicture.x())), int(std::lround(inPicture.y())), wanted.width(),
                          wanted.height());
        if (desktop.rect().contains(exact)) return desktop.copy(exact);
    }
    // Resampled, or partly outside the picture: what lies outside stays black.
    QImage result(wanted, desktop.format());
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Source replaces the black instead of blending with it, so the picture's own alpha values
    // carry over.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(wanted)), desktop, inPicture);
    return result;
}

} // namespace kp::WaylandScreens

namespace kp {

DisplayTopology WaylandDesktopScreens::currentTopology() {
    return WaylandScreens::currentTopology();
}

std::optional<OverlayScreen> WaylandDesktopScreens::screen(const DisplaySnapshot& display) {
    // Looked up at each call, so a display whose output has gone since its topology was made gives
    // none.
    QScreen* s = WaylandScreens::screen(display.displayID());
    if (!s) return std::nullopt;
    return OverlayScreen{s, WaylandScreens::pointGeometry(s), false, true};
}

std::optional<QPointF> WaylandDesktopScreens::pointerPosition() {
    // Wayland tells a program where the pointer is only over its own surfaces.
    return std::nullopt;
}

} // namespace kp
