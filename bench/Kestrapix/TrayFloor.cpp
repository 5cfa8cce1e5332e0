// The floor for a start to the tray: a bare Qt Widgets application that shows one tray icon (a plain
// square of its own drawing, so that no icon theme is read) and waits. Timed beside kestrapix by
// bench/Kestrapix/run-startup-bench.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap square(22, 22);
    square.fill(QColor(0x2f, 0x6f, 0xa8));
    QSystemTrayIcon icon{QIcon(square)};
    icon.show();
    return app.exec();
}
