#include "Kestrapix/KestrapixMain.h"

#include "KPLog/Log.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "Kestrapix/DesktopBackend.h"
#include "Kestrapix/DiagnosticModes.h"
#include "Kestrapix/QuitSignals.h"
#include "Kestrapix/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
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

std::optional<int> answerCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kestrapix takes screenshots from the tray and by global hot keys."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption diagnose(
        QStringLiteral("diagnose"),
        QStringLiteral("Print a diagnostics report, write it to Kestrapix-diagnostics.txt in "
                       "$XDG_STATE_HOME/kestrapix and exit."));
    const QCommandLineOption scrollProbe(
        QStringLiteral("scroll-probe"),
        QStringLiteral("Test how the front-most window of another application (or of the one named) "
                       "scrolls, write the findings to Kestrapix-scroll-probe.txt in "
                       "$XDG_STATE_HOME/kestrapix and exit."));
    parser.addOptions({help, version, diagnose, scrollProbe});
    parser.addPositionalArgument(QStringLiteral("application"),
                                 QStringLiteral("With --scroll-probe: the application to probe."),
                                 QStringLiteral("[application]"));
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "kestrapix: %s\nTry \"kestrapix --help\" for the options.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program in the usage line.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("kestrapix"));
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Kestrapix %s\n", qPrintable(AppEnvironment::versionString(
                                          QStringLiteral(KP_VERSION), QStringLiteral(KP_BUILD_NUMBER))));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty() && !parser.isSet(scrollProbe)) {
        std::fprintf(stderr,
                     "kestrapix: unexpected argument \"%s\"\nTry \"kestrapix --help\" for the options.\n",
                     qPrintable(parser.positionalArguments().front()));
        return 2;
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
    if (auto status = answerCommandLine(arguments)) return *status;
    if (const auto mode = DiagnosticModes::select(arguments)) return DiagnosticModes::run(*mode, argc, argv);
    // Everything from here on needs a window system, and Qt must start on the one the backends use.
    if (const auto backend = DesktopBackendChoice::choose(); !backend) {
        qCCritical(kpApp).noquote() << backend.error();
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrapix"));
    QApplication::setApplicationVersion(QStringLiteral(KP_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(applicationIdentifier));
    QApplication::setQuitOnLastWindowClosed(Application::quitsOnLastWindowClosed());

    SingleInstance instance;
    if (!instance.claim()) return 0; // the running copy took over

    QuitSignals quitSignals;
    Application application;
    instance.onReopen = [&application] { application.reopened(hasVisibleWindows()); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&application] { application.aboutToQuit(); });
    QTimer::singleShot(0, [&application] { application.started(); });
    return app.exec();
}

} // namespace KestrapixMain
} // namespace kp
