#include "Kestrapix/KestrapixMain.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "Kestrapix/SingleInstance.h"

#include <QApplication>
#include <QTimer>

#include <syslog.h>

namespace kp {

void Application::started() {
    environment_ = std::make_unique<AppEnvironment>();
    environment_->start();
}

void Application::aboutToQuit() {
    if (environment_) environment_->removeStatusItem();
}

bool Application::reopened(bool hasVisibleWindows) {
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
    QApplication::setQuitOnLastWindowClosed(Application::quitsOnLastWindowClosed());

    SingleInstance instance;
    if (!instance.claim()) return 0; // the running copy took over

    Application application;
    instance.onReopen = [&application] {
        bool visible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            visible = visible || widget->isVisible();
        application.reopened(visible);
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&application] { application.aboutToQuit(); });
    QTimer::singleShot(0, [&application] { application.started(); });
    return app.exec();
}

} // namespace KestrapixMain
} // namespace kp
