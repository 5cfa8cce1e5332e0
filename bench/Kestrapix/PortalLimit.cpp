// The limit a saved screenshot of a Wayland session is set against (bench/Kestrapix/run-portal-bench): a
// bare client of the desktop's Screenshot portal, which asks for one picture without a dialog, reads the
// file the portal names and removes it, then encodes one output of it as PNG with the program's encoder.
// Each step is timed over several runs; the medians and the file's size are printed.
//   PortalLimit RUNS [WIDTHxHEIGHT+X+Y]   the output to encode, in the picture's pixels (default: all)
#include "KPImaging/CodecBackends.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Hears the one answer of a request.
class Answer final : public QObject {
    Q_OBJECT
public:
    std::optional<uint> code;
    QString uri;
    QEventLoop loop;

public slots:
    void response(uint c, const QVariantMap& results) {
        code = c;
        uri = results.value(QStringLiteral("uri")).toString();
        loop.quit();
    }
};

// The portal's picture file, or an empty string; the request path is subscribed to before the call, as a
// portal may answer before its method reply.
QString screenshot(QDBusConnection& bus, int serial) {
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString token = QStringLiteral("bench%1").arg(serial);
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
    Answer answer;
    bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &answer,
                SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) return {};
    if (!answer.code) {
        QTimer::singleShot(20000, &answer.loop, &QEventLoop::quit);
        answer.loop.exec();
    }
    bus.disconnect(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                   QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &answer,
                   SLOT(response(uint, QVariantMap)));
    if (answer.code != 0u) return {};
    return QUrl(answer.uri).toLocalFile();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::optional<QRect> output;
    if (argc > 2) {
        const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"))
                           .match(QString::fromLocal8Bit(argv[2]));
        if (!m.hasMatch()) return 2;
        output =
            QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::vector<double> portal, reads, encodes;
    qsizetype bytes = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QString file = screenshot(bus, i);
        if (file.isEmpty()) {
            std::fprintf(stderr, "PortalLimit: the portal gave no picture\n");
            return 1;
        }
        portal.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        QImage picture(file);
        QFile::remove(file);
        if (picture.isNull()) return 1;
        // As the capture service hands it on.
        picture = std::move(picture).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const QImage shot = output ? picture.copy(*output) : picture;
        reads.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        const auto png = kp::codec::encodePng(shot, 1.0);
        encodes.push_back(clock.nsecsElapsed() / 1e6);
        if (!png) return 1;
        bytes = png->size();
    }
    std::printf("portal ms %.1f read ms %.1f encode ms %.1f bytes %lld limit ms %.1f\n", median(portal),
                median(reads), median(encodes), static_cast<long long>(bytes),
                median(portal) + median(reads) + median(encodes));
    return 0;
}

#include "PortalLimit.moc"
