// A second process showing a managed pattern window, for tests of capture by window and of the active
// window (the capture leaves out windows of its own process). Prints the window's identifier once the
// window is shown, then runs until stdin closes.
//   PatternWindow X Y WIDTH HEIGHT SEED TITLE
#include "ChildWindow.h"
#include "Pattern.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 7) return 2;
    const QRect geometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    kp::test::PatternWidget window(geometry, std::atoi(argv[5]), true);
    window.setWindowTitle(QString::fromUtf8(argv[6]));
    window.show();
    kp::test::serveUntilStdinCloses(app, window, 0);
    return app.exec();
}
