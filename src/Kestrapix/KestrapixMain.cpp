#include "Kestrapix/KestrapixMain.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "Kestrapix/SingleInstance.h"

#include <QApplication>
#include <QTimer>

#include <syslog.h>

namespace kp {

void AppDelegate::applicationDidFinishLaunching() {
    environment_ = std::make_unique<AppEnvironment>();
    environment_->start();
}

void AppDelegate::applicationWillTerminate() {
    if (environment_) environment_->removeStatusItem();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && environment_) environment_->reopen();
    return true;
}

namespace KestrapixMain {

int main(int argc, char** argv) {
    openlog("Kestrapix", LOG_PID, LOG_USER);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrapix"));
    QApplication::setApplicationVersion(QStringLiteral(KP_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(applicationIdentifier));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    SingleInstance instance;
    if (!instance.claim()) return 0; // the running copy took over

    AppDelegate delegate;
    instance.onReopen = [&delegate] {
        bool visible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            visible = visible || widget->isVisible();
        delegate.applicationShouldHandleReopen(visible);
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}

} // namespace KestrapixMain
} // namespace kp
