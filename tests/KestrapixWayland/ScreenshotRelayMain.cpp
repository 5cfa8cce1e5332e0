// Takes screenshots through the session's own portal for a fake portal of a test, which runs as another
// user than the session's and so may not ask that portal itself: for each line read, one request, answered
// with a line "CODE URI" (code 2 and no URI when the request failed).
#include "KPWayland/PortalRequest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

kp::Task<void> relay() {
    // A picture that does not read is asked for again: the portal writes every picture to one file,
    // which the next picture may be written over while this one is read.
    kp::PortalOutcome outcome = std::unexpected(kp::PortalError::noAnswer());
    QString uri;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                           "/org/freedesktop/portal/desktop",
                                                           "org.freedesktop.portal.Screenshot", "Screenshot");
        call << QString();
        auto asking = kp::PortalRequest::send(QDBusConnection::sessionBus(), call, {{"interactive", false}},
                                              std::chrono::seconds(20));
        outcome = co_await asking;
        if (!outcome || outcome->code != 0) break;
        // Moved to a name of its own at once, so that no later picture is written over it.
        static int taken = 0;
        const QString file = QUrl(outcome->results.value("uri").toString()).toLocalFile();
        // The process's own number in it: other sessions' portals may use the same folder.
        const QString own =
            file + QStringLiteral(".%1.%2.png").arg(QCoreApplication::applicationPid()).arg(++taken);
        QFile::remove(own);
        if (!QFile::rename(file, own)) continue;
        if (!QImage(own).isNull()) {
            uri = QUrl::fromLocalFile(own).toString();
            break;
        }
        QFile::remove(own);
    }
    const uint code = outcome ? (outcome->code != 0 || !uri.isEmpty() ? outcome->code : 2u) : 2u;
    std::printf("%u %s\n", code, qPrintable(uri));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<kp::Task<void>> requests;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        for (ssize_t i = 0; i < got; ++i)
            if (buffer[i] == '\n') requests.push_back(relay());
    });
    return app.exec();
}
