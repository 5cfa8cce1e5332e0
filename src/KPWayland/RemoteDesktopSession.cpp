#include "KPWayland/RemoteDesktopSession.h"

#include "KPWayland/PortalNames.h"
#include "KPWayland/PortalRequest.h"
#include "KPWayland/ScreenshotPortal.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

namespace kp {

namespace {

// The device types of SelectDevices: 1 keyboard, 2 pointer.
constexpr uint pointerDevice = 2;
// Kept until the user revokes it, not only while this process runs.
constexpr uint persistUntilRevoked = 2;
// The wheel's vertical axis.
constexpr uint verticalAxis = 0;

QString nextSessionToken() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("kestrapix_session%1").arg(++counter);
}

// Portals give the handle as a string, older ones as an object path.
QString handleOf(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        const QString path = value.value<QDBusObjectPath>().path();
        if (!path.isEmpty()) return path;
    }
    return value.toString();
}

QDBusMessage portalCall(const QString& method) {
    return QDBusMessage::createMethodCall(Portal::service, Portal::objectPath, Portal::remoteDesktopInterface,
                                          method);
}

} // namespace

RemoteDesktopSession::RemoteDesktopSession(QDBusConnection bus, QString grantFile,
                                           std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), grantFile_(std::move(grantFile)), timeout_(timeout) {}

RemoteDesktopSession::~RemoteDesktopSession() {
    close();
}

bool RemoteDesktopSession::offered() {
    if (!offered_) offered_ = portalVersion(bus_, Portal::remoteDesktopInterface) > 0;
    return *offered_;
}

bool RemoteDesktopSession::remembersGrant() const {
    return !grantFile_.isEmpty() && QFileInfo(grantFile_).size() > 0;
}

Task<bool> RemoteDesktopSession::start(CancellationToken cancel) {
    if (state_ == State::active) co_return true;
    state_ = State::starting;
    // Whatever ended a start early, a session the portal made is closed again.
    const auto end = [this](const PortalOutcome& outcome) {
        const bool refused = outcome && outcome->code == 1;
        close();
        state_ = refused ? State::refused : State::failed;
        return false;
    };

    auto creating =
        PortalRequest::send(bus_, portalCall(QStringLiteral("CreateSession")),
                            {{QStringLiteral("session_handle_token"), nextSessionToken()}}, timeout_, cancel);
    const PortalOutcome created = co_await creating;
    if (!created || created->code != 0) co_return end(created);
    handle_ = handleOf(created->results.value(QStringLiteral("session_handle")));
    if (handle_.isEmpty()) co_return end(created);

    QVariantMap devices{{QStringLiteral("types"), pointerDevice}};
    QString restoring;
    // Grants that outlive the session came with the interface's second version.
    if (portalVersion(bus_, Portal::remoteDesktopInterface) >= 2) {
        devices.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (remembersGrant()) {
            QFile file(grantFile_);
            if (file.open(QIODevice::ReadOnly)) restoring = QString::fromUtf8(file.readAll()).trimmed();
            if (!restoring.isEmpty()) devices.insert(QStringLiteral("restore_token"), restoring);
        }
    }
    QDBusMessage select = portalCall(QStringLiteral("SelectDevices"));
    select << QVariant::fromValue(QDBusObjectPath(handle_));
    auto selecting = PortalRequest::send(bus_, std::move(select), devices, timeout_, cancel);
    const PortalOutcome selected = co_await selecting;
    if (!selected || selected->code != 0) co_return end(selected);

    QDBusMessage starting = portalCall(QStringLiteral("Start"));
    starting << QVariant::fromValue(QDBusObjectPath(handle_)) << QString(); // no parent window
    auto asking = PortalRequest::send(bus_, std::move(starting), {}, timeout_, cancel);
    const PortalOutcome started = co_await asking;
    if (!started || started->code != 0) {
        // A grant the desktop would not restore was revoked: it is no use another time.
        if (!restoring.isEmpty() && started && started->code == 1) keepGrant({});
        co_return end(started);
    }
    if (!(started->results.value(QStringLiteral("devices")).toUInt() & pointerDevice)) co_return end(started);
    // Each start hands out the grant for the next one; the one just used is spent.
    keepGrant(started->results.value(QStringLiteral("restore_token")).toString());
    state_ = State::active;
    co_return true;
}

void RemoteDesktopSession::close() {
    if (!handle_.isEmpty()) {
        const QDBusMessage closing = QDBusMessage::createMethodCall(
            Portal::service, handle_, QStringLiteral("org.freedesktop.portal.Session"),
            QStringLiteral("Close"));
        bus_.send(closing);
        handle_.clear();
    }
    state_ = State::closed;
}

void RemoteDesktopSession::notify(const QString& method, const QVariantList& arguments) {
    if (state_ != State::active) return;
    QDBusMessage call = portalCall(method);
    call << QVariant::fromValue(QDBusObjectPath(handle_)) << QVariantMap();
    for (const QVariant& argument : arguments)
        call << argument;
    // Sent without waiting for the reply: the bus keeps them in order.
    bus_.send(call);
}

void RemoteDesktopSession::scrollClicks(int clicks) {
    if (clicks != 0) notify(QStringLiteral("NotifyPointerAxisDiscrete"), {verticalAxis, clicks});
}

void RemoteDesktopSession::scrollPixels(double dy, bool last) {
    if (state_ != State::active) return;
    QDBusMessage call = portalCall(QStringLiteral("NotifyPointerAxis"));
    call << QVariant::fromValue(QDBusObjectPath(handle_)) << QVariantMap{{QStringLiteral("finish"), last}}
         << 0.0 << dy;
    bus_.send(call);
}

void RemoteDesktopSession::movePointer(double dx, double dy) {
    notify(QStringLiteral("NotifyPointerMotion"), {dx, dy});
}

void RemoteDesktopSession::keepGrant(const QString& token) {
    if (grantFile_.isEmpty()) return;
    if (token.isEmpty()) {
        QFile::remove(grantFile_);
        return;
    }
    QDir().mkpath(QFileInfo(grantFile_).absolutePath());
    // The token lets this user's programs start a session without asking: for the user's eyes only.
    QSaveFile file(grantFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(token.toUtf8());
    if (!file.commit()) QFile::remove(grantFile_);
}

} // namespace kp
