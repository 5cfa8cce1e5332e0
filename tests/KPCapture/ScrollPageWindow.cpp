#include "ScrollPageWindow.h"

#include "KPPlatform/X11Reply.h"
#include "KPPlatform/X11Session.h"

#include <QCoreApplication>
#include <QThread>

namespace kp::test {

ScrollPageWindow::ScrollPageWindow(const QString& program, QRect geometry, int pageHeight, unsigned seed)
    : process_(program, {QString::number(geometry.x()), QString::number(geometry.y()),
                         QString::number(geometry.width()), QString::number(geometry.height()),
                         QString::number(pageHeight), QString::number(seed)}) {
    PageOptions options;
    options.width = geometry.width();
    options.contentHeight = pageHeight;
    options.seed = seed;
    page_ = SyntheticPage(options).content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Let the window manager map and place it, and the client paint.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(25);
    }
}

ScrollPageWindow::~ScrollPageWindow() = default;

ScreenRect ScrollPageWindow::clientArea() const {
    auto session = X11Session::fromApplication();
    const std::uint32_t id = process_.id();
    if (!session || !id) return {};
    auto c = session->connection();
    auto geometry = fetchReply(c, xcb_get_geometry(c, id), xcb_get_geometry_reply);
    auto origin = fetchReply(c, xcb_translate_coordinates(c, id, session->root(), 0, 0),
                             xcb_translate_coordinates_reply);
    if (!geometry || !origin) return {};
    return ScreenRect(ScreenPoint((*origin)->dst_x, (*origin)->dst_y),
                      ScreenSize((*geometry)->width, (*geometry)->height));
}

} // namespace kp::test
