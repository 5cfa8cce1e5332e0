#include "Kestrapix/SingleInstance.h"

#include "KPLog/Log.h"
#include "KPPersistence/ApplicationIdentifier.h"
#include "Kestrapix/CommandLine.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {

namespace {
constexpr QByteArrayView reopenRequest = "reopen\n";
constexpr QByteArrayView captureRequest = "capture ";
constexpr int connectMilliseconds = 500;

std::optional<uid_t> fileOwner(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return status.st_uid;
}

// The user of the process at the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

void refuseForeignSocket(const QString& path, std::optional<uid_t> owner) {
    const std::string who = owner ? fmt::format("another user (user id {})", *owner) : "another user";
    qCWarning(kpApp,
              "the socket %s, by which a later launch reaches the running copy, belongs to %s. "
              "Starting without it: a later launch will start another copy.",
              qPrintable(path), who.c_str());
}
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

bool SingleInstance::claim(std::optional<HotKeyID> capture) {
    const uid_t self = ::geteuid();
    // In a shared temporary folder anyone may have made the socket first: a request sent there would go to
    // a stranger, and this copy would end for nothing.
    if (const auto owner = fileOwner(socketPath_); owner && *owner != self) {
        refuseForeignSocket(socketPath_, owner);
        return true;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(connectMilliseconds)) {
            if (const auto peer = peerUser(probe.socketDescriptor()); peer != self) {
                probe.abort();
                refuseForeignSocket(socketPath_, peer);
                return true;
            }
            QByteArray request = reopenRequest.toByteArray();
            if (capture)
                if (const auto name = CommandLine::actionName(*capture))
                    request = captureRequest.toByteArray() +
                              QByteArray(name->data(), qsizetype(name->size())) + '\n';
            probe.write(request);
            probe.waitForBytesWritten(connectMilliseconds);
            probe.disconnectFromServer();
            return false;
        }
        // Nobody there is the usual case; anything else means a running copy may be missed, and a second
        // one starts beside it.
        if (probe.error() != QLocalSocket::ServerNotFoundError &&
            probe.error() != QLocalSocket::ConnectionRefusedError)
            qCWarning(kpApp, "no running copy answered on %s (%s): starting as the running copy",
                      qPrintable(socketPath_), qPrintable(probe.errorString()));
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
    serve();
    return true;
}

void SingleInstance::serve() {
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // The socket file is its owner's alone; a peer of another user got through a loosened mode.
            if (peerUser(peer->socketDescriptor()) != ::geteuid()) {
                qCWarning(kpApp, "refused a request from another user on %s", qPrintable(socketPath_));
                peer->abort();
                peer->deleteLater();
                continue;
            }
            // A request may run an event loop of its own (a copy waits for the compositor), in which the
            // peer can hang up and be deleted: its lines are taken before any of them is acted on.
            auto read = [this, peer = QPointer<QLocalSocket>(peer)] {
                QByteArrayList lines;
                while (peer && peer->canReadLine())
                    lines << peer->readLine();
                for (const QByteArray& line : lines) {
                    // Any other line is ignored: the socket accepts no other command.
                    if (line == reopenRequest.toByteArray()) {
                        if (onReopen) onReopen();
                    } else if (line.startsWith(captureRequest.toByteArray()) && line.endsWith('\n')) {
                        const QByteArray name = line.sliced(captureRequest.size()).chopped(1);
                        const auto command = CommandLine::actionNamed(name.toStdString());
                        if (command && onCapture) onCapture(*command);
                    }
                }
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            read(); // the request may have arrived with the connection
        }
    });
}

} // namespace kp
