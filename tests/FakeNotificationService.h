#pragma once
// A session bus of the test's own (a private dbus-daemon, so that tests running side by side never share
// the service name) and a desktop notification service on it that records what it is asked and answers
// as the real ones do: a number for each notification, replacing the one it is told to, a
// NotificationClosed signal once a notification closes, an error for closing one that is gone.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <set>
#include <vector>

namespace kp::test {

class PrivateBus {
public:
    PrivateBus() {
        // The session bus's rules without its service folders: no notification daemon installed on the
        // machine is started on demand to answer in place of the test's own, or where nobody should.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=" KP_TEST_BUS_CONFIG), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:tmpdir=") + QDir::tempPath()});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool isRunning() const { return !address_.isEmpty(); }
    // For a process of its own: DBUS_SESSION_BUS_ADDRESS.
    [[nodiscard]] const QString& address() const { return address_; }
    // A new connection of its own; two connections are two clients of the bus.
    QDBusConnection connect() {
        names_ << QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(address_, names_.back());
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class FakeNotificationService final : public QDBusVirtualObject {
public:
    struct Notification {
        std::uint32_t id;
        std::uint32_t replaced;
        QString title, body;
        int timeout;
    };

    explicit FakeNotificationService(QDBusConnection bus) : bus_(std::move(bus)) {
        bus_.registerVirtualObject(path(), this);
        registered_ = bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotificationService() override {
        bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus_.unregisterObject(path());
    }

    [[nodiscard]] bool isRegistered() const { return registered_; }

    // Ends a notification as its timeout would.
    void expire(std::uint32_t id) {
        if (open.erase(id)) closed(id, 1);
    }
    // Ends a notification as the user's closing it would.
    void dismiss(std::uint32_t id) {
        if (open.erase(id)) closed(id, 2);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList a = message.arguments();
        if (message.member() == u"Notify" && a.size() == 8) {
            const std::uint32_t replaced = a[1].toUInt();
            const std::uint32_t id = replaced && open.count(replaced) ? replaced : nextID_++;
            open.insert(id);
            notifications.push_back({id, replaced, a[3].toString(), a[4].toString(), a[7].toInt()});
            connection.send(message.createReply(QVariant::fromValue(uint(id))));
            return true;
        }
        if (message.member() == u"CloseNotification" && a.size() == 1) {
            const std::uint32_t id = a[0].toUInt();
            closeRequests.push_back(id);
            if (!open.erase(id)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                         QStringLiteral("no such notification")));
                return true;
            }
            connection.send(message.createReply());
            closed(id, 3);
            return true;
        }
        return false;
    }

    std::vector<Notification> notifications;
    std::vector<std::uint32_t> closeRequests;
    std::set<std::uint32_t> open;

private:
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    void closed(std::uint32_t id, std::uint32_t reason) {
        QDBusMessage signal = QDBusMessage::createSignal(
            path(), QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"));
        signal << uint(id) << uint(reason);
        bus_.send(signal);
    }

    QDBusConnection bus_;
    bool registered_ = false;
    std::uint32_t nextID_ = 1;
};

} // namespace kp::test
