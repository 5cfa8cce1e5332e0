// A second process showing a managed pattern window, for tests of capture by window and of the active
// window (the capture leaves out windows of its own process). Prints the window's identifier once the
// window is shown, then runs until stdin closes.
//   PatternWindow X Y WIDTH HEIGHT SEED TITLE
#include "Pattern.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 7) return 2;
    const QRect geometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    kp::testing::PatternWidget window(geometry, std::atoi(argv[5]), true);
    window.setWindowTitle(QString::fromUtf8(argv[6]));
    window.show();
    QTimer::singleShot(0, [&] {
        std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
