#include "Kestrapix/DiagnosticModes.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPX11/X11Display.h"
#include "Kestrapix/DesktopBackend.h"
#include "Kestrapix/Diagnostics.h"
#include "Kestrapix/ScrollProbe.h"

#include <QApplication>
#include <QTimer>

namespace kp::DiagnosticModes {

std::optional<DiagnosticMode> select(const QStringList& arguments) {
    if (arguments.contains(QStringLiteral("--diagnose"))) return DiagnosticMode::diagnose;
    if (arguments.contains(QStringLiteral("--scroll-probe"))) return DiagnosticMode::scrollProbe;
    return std::nullopt;
}

int run(DiagnosticMode mode, int argc, char** argv) {
    // A user over SSH without X forwarding still gets a report: without a display Qt runs on its offscreen
    // platform, where it would otherwise abort, and the reports leave out every check that needs one.
    std::optional<QString> noDisplay;
    if (!DesktopBackendChoice::choose()) {
        noDisplay = X11Display::connectionProblem();
        if (noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (mode == DiagnosticMode::scrollProbe &&
               DesktopBackendChoice::current() == DesktopBackend::wayland) {
        // The probe posts X11 input and reads X11 windows; a Wayland session gives it neither.
        noDisplay = QStringLiteral("this is a Wayland session, where the probe has nothing to post to");
    }
    // Widgets, for the overlay check; but no window is shown, and nothing claims the single instance, so a
    // running copy of the application is left alone.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrapix"));
    QApplication::setApplicationVersion(QStringLiteral(KP_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(applicationIdentifier));
    QApplication::setWindowIcon(ApplicationIdentity::applicationIcon());
    const QStringList arguments = QCoreApplication::arguments();
    std::optional<Task<void>> task;
    QTimer::singleShot(0, [&] {
        task.emplace(mode == DiagnosticMode::diagnose ? Diagnostics::runAndExit(noDisplay)
                                                      : ScrollProbe::runAndExit(arguments, noDisplay));
    });
    return app.exec();
}

} // namespace kp::DiagnosticModes
