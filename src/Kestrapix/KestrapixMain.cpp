#include "Kestrapix/KestrapixMain.h"

#include "KPLog/Log.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "Kestrapix/CommandLine.h"
#include "Kestrapix/DesktopBackend.h"
#include "Kestrapix/DiagnosticModes.h"
#include "Kestrapix/QuitSignals.h"
#include "Kestrapix/SingleInstance.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>

namespace kp {

void Application::started() {
    environment_ = std::make_unique<AppEnvironment>();
    environment_->start();
    // Only now, once the tray icon has been asked for: every window made gets the icon at each of its sizes,
    // decoded and handed to the X server, and made first, the tray's own window would keep its icon out of
    // the tray for about as long again as the rest of the start. A window of the start (a notice) gets it
    // before this turn of the event loop ends.
    QApplication::setWindowIcon(ApplicationIdentity::applicationIcon());
}

void Application::aboutToQuit() {
    if (environment_) environment_->removeStatusItem();
}

void Application::run(HotKeyID command) {
    if (environment_) environment_->run(command);
}

bool Application::reopened(bool hasVisibleWindows) {
    if (!hasVisibleWindows && environment_) environment_->reopen();
    return true;
}

namespace KestrapixMain {

bool hasVisibleWindows() {
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        // The icon embedded in an XEmbed tray is a window of ours too, and menus and tooltips are popups:
        // none of them is a window the user could bring forward.
        if (!widget->isVisible() || widget->inherits("QSystemTrayIconSys")) continue;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog) return true;
    }
    return false;
}

std::optional<int> answerCommandLine(const std::expected<CommandLine, CommandLineError>& line) {
    if (!line) {
        std::fprintf(stderr, "kestrapix: %s\nTry \"kestrapix --help\" for the options.\n",
                     qPrintable(line.error().message()));
        return 2;
    }
    if (line->help) {
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    }
    if (line->version) {
        std::printf("Kestrapix %s\n", qPrintable(AppEnvironment::versionString(
                                          QStringLiteral(KP_VERSION), QStringLiteral(KP_BUILD_NUMBER))));
        return 0;
    }
    return std::nullopt;
}

int main(int argc, char** argv) {
    // Under a file-size limit (ulimit -f) a write past it would end the process with SIGXFSZ, and the
    // editor's work with it; ignored, the write fails with EFBIG and the save or the capture says so.
    std::signal(SIGXFSZ, SIG_IGN);
    installLogHandler();
    // Answered before anything starts: neither the X server nor a running copy is needed for these.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto line = CommandLine::parse(arguments);
    if (auto status = answerCommandLine(line)) return *status;
    if (const auto mode = DiagnosticModes::select(arguments)) return DiagnosticModes::run(*mode, argc, argv);
    // Everything from here on needs a window system, and Qt must start on the one the backends use.
    if (const auto backend = DesktopBackendChoice::choose(); !backend) {
        // The refusal names the program itself: not through the log, which would name it again.
        std::fprintf(stderr, "%s\n", qPrintable(backend.error()));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrapix"));
    QApplication::setApplicationVersion(QStringLiteral(KP_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(applicationIdentifier));
    QApplication::setQuitOnLastWindowClosed(Application::quitsOnLastWindowClosed());

    SingleInstance instance;
    if (!instance.claim(line->capture)) return 0; // the running copy took over

    QuitSignals quitSignals;
    Application application;
    instance.onReopen = [&application] { application.reopened(hasVisibleWindows()); };
    instance.onCapture = [&application](HotKeyID command) { application.run(command); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&application] { application.aboutToQuit(); });
    QTimer::singleShot(0, [&application, capture = line->capture] {
        application.started();
        // Started for an action, this copy runs it as the running copy would have.
        if (capture) application.run(*capture);
    });
    return app.exec();
}

} // namespace KestrapixMain
} // namespace kp
