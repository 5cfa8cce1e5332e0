#include "Kestrapix/SingleInstance.h"

#include "KPLog/Log.h"
#include "KPPersistence/ApplicationIdentifier.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace kp {

namespace {
constexpr QByteArrayView reopenRequest = "reopen\n";
constexpr int connectMilliseconds = 500;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    const QString name = QString::fromLatin1(applicationIdentifier);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name + QStringLiteral(".socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.socket").arg(name).arg(::getuid()));
}

bool SingleInstance::claim() {
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(connectMilliseconds)) {
            probe.write(reopenRequest.data(), reopenRequest.size());
            probe.waitForBytesWritten(connectMilliseconds);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answered: whatever socket file is left belongs to a copy that is gone.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Still run: only later launches lose the way to this copy.
        qCWarning(kpApp, "cannot listen on %s: %s", qPrintable(socketPath_),
                  qPrintable(server_->errorString()));
        return true;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto read = [this, peer] {
                while (peer->canReadLine()) {
                    // Any other line is ignored: the socket accepts no other command.
                    if (peer->readLine() == reopenRequest.toByteArray() && onReopen) onReopen();
                }
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            read(); // the request may have arrived with the connection
        }
    });
    return true;
}

} // namespace kp
