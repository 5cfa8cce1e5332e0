/*
 * Starts the helper process with the page described on its command line, then builds the same page
 * here, so a test has the expected images without asking the helper. The window's position is read
 * from the X server on each call, since the window manager decides it.
 */
#include "ScrollPageWindow.h"

#include "KPX11/X11Reply.h"
#include "KPX11/X11Session.h"

#include <QCoreApplication>
#include <QThread>

namespace kp::test {

namespace {

PageOptions articleOf(int width, int height, unsigned seed) {
    PageOptions options;
    options.width = width;
    options.contentHeight = height;
    options.seed = seed;
    return options;
}

// The helper reads these by position, so the order must match its own. The literal 0 and 1000 are
// its STEP and EVERY: with STEP 0 the page does not scroll itself.
QStringList argumentsFor(QRect geometry, const PageOptions& page, PageScrolling scrolling) {
    QStringList arguments;
    for (int value : {geometry.x(),
                      geometry.y(),
                      geometry.width(),
                      geometry.height(),
                      page.contentHeight,
                      static_cast<int>(page.seed),
                      static_cast<int>(page.layout),
                      page.headerRows,
                      page.footerRows,
                      page.flatStartRows,
                      page.blankRows,
                      page.blockRows,
                      scrolling.rowsPerClick,
                      scrolling.settleMs,
                      page.faintRow,
                      page.firstBlockRows,
                      page.leftColumn,
                      0,
                      1000,
                      scrolling.matchesNothingAway ? 1 : 0})
        arguments << QString::number(value);
    return arguments;
}

} // namespace

ScrollPageWindow::ScrollPageWindow(const QString& program, QRect geometry, int pageHeight, unsigned seed)
    : ScrollPageWindow(program, geometry, articleOf(geometry.width(), pageHeight, seed), PageScrolling{}) {}

ScrollPageWindow::ScrollPageWindow(const QString& program, QRect geometry, PageOptions options,
                                   PageScrolling scrolling)
    : process_(program, argumentsFor(geometry, options, scrolling)) {
    // The helper takes its page width from the window's, so both sides must use this value to draw
    // the same page.
    options.width = geometry.width();
    const SyntheticPage page(options);
    page_ = page.content().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // With a 600-row window, a 60-row header and a 40-row footer, 500 rows of content show; a
    // 2000-row page then ends at scroll position 1500.
    const int contentRows = geometry.height() - options.headerRows - options.footerRows;
    wholePage_ = page.expectedStitch(options.contentHeight - contentRows, geometry.height())
                     .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Let the window manager map and place it, and the client paint.
    for (int i = 0; i < 20; ++i) {
        // Twenty rounds of 25 ms give at least half a second; nothing here checks that the window
        // has appeared.
        QCoreApplication::processEvents();
        QThread::msleep(25);
    }
}

ScrollPageWindow::~ScrollPageWindow() = default;

ScreenRect ScrollPageWindow::clientArea() const {
    return clientAreaOf(process_.id());
}

ScreenRect ScrollPageWindow::clientAreaOf(std::uint32_t id) {
    auto session = X11Session::fromApplication();
    // An id of 0 means the helper announced no window; the result is then an empty rectangle.
    if (!session || !id) return {};
    auto c = session->connection();
    auto geometry = fetchReply(c, xcb_get_geometry(c, id), xcb_get_geometry_reply);
    // A window's own x and y are relative to its parent, which may be the window manager's frame,
    // so its corner is translated to the root window instead.
    auto origin = fetchReply(c, xcb_translate_coordinates(c, id, session->root(), 0, 0),
                             xcb_translate_coordinates_reply);
    if (!geometry || !origin) return {};
    return ScreenRect(ScreenPoint((*origin)->dst_x, (*origin)->dst_y),
                      ScreenSize((*geometry)->width, (*geometry)->height));
}

} // namespace kp::test
