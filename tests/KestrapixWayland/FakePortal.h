#pragma once
// A bus of the test's own with a desktop portal that refuses every screenshot, as a user saying no does,
// offers global shortcuts and a registry of application ids, and a tray watcher, so that the application
// there has its status item.

#include "../KPWayland/PortalTesting.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariantMap>

#include "WaylandSession.h"

#include <functional>
#include <vector>

namespace kp::test {

// Answers the request a portal call by `message` made with `options`, on the portal's side of the bus.
inline QDBusObjectPath answerRequest(const QDBusMessage& message, const QVariantMap& options, uint code,
                                     const QVariantMap& results, const QString& connection) {
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    const QString path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
    QDBusMessage response = QDBusMessage::createTargetedSignal(message.service(), path,
                                                               "org.freedesktop.portal.Request", "Response");
    response << code << results;
    QDBusConnection(connection).send(response);
    return QDBusObjectPath(path);
}

// Screenshots that the session's own portal takes: the test runs as another user, whom that portal does
// not answer, so a relay of the session's user asks it, one request a line, answers in order.
class ForwardingScreenshot final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    ForwardingScreenshot(QObject* parent, QString connection)
        : QDBusAbstractAdaptor(parent), connection_(std::move(connection)) {
        QObject::connect(&relay_, &QProcess::readyReadStandardOutput, this, [this] { answer(); });
        relay_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startAsUser(relay_, KP_SCREENSHOT_RELAY, {});
    }
    ~ForwardingScreenshot() override {
        relay_.closeWriteChannel();
        if (!relay_.waitForFinished(3000)) relay_.kill();
    }
    uint version() const { return 2; }

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             options.value("handle_token").toString();
        waiting_.push_back({message.service(), path});
        relay_.write("\n");
        return QDBusObjectPath(path);
    }

private:
    void answer() {
        while (relay_.canReadLine() && !waiting_.empty()) {
            const QList<QByteArray> fields = relay_.readLine().trimmed().split(' ');
            const auto [caller, path] = waiting_.front();
            waiting_.erase(waiting_.begin());
            QDBusMessage response = QDBusMessage::createTargetedSignal(
                caller, path, "org.freedesktop.portal.Request", "Response");
            response << fields.front().toUInt()
                     << (fields.size() > 1 ? QVariantMap{{"uri", QString::fromUtf8(fields[1])}}
                                           : QVariantMap());
            QDBusConnection(connection_).send(response);
        }
    }
    QString connection_;
    QProcess relay_;
    std::vector<std::pair<QString, QString>> waiting_;
};

// A RemoteDesktop portal whose sessions move the compositor's pointer (through `pointer`, which takes the
// virtual pointer's commands) and that remembers grants: each start hands out a token, which a later
// session may pass to start without asking, unless the grant was revoked meanwhile.
class FakeRemoteDesktop final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ deviceTypes)
public:
    FakeRemoteDesktop(QObject* parent, QString connection)
        : QDBusAbstractAdaptor(parent), connection_(std::move(connection)) {}
    uint version() const { return 2; }
    uint deviceTypes() const { return 3; }

    std::function<void(const QString&)> pointer;
    bool revoked = false;
    int starts = 0;
    // The restore token each session asked with, "" for none.
    QStringList restoring;
    int wheelClicks = 0;

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        const QString session = "/org/freedesktop/portal/desktop/session/fake/" +
                                options.value("session_handle_token").toString();
        return answerRequest(message, options, 0, {{"session_handle", session}}, connection_);
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options,
                                  const QDBusMessage& message) {
        restoring << options.value("restore_token").toString();
        persist_ = options.value("persist_mode").toUInt();
        const bool pointerAsked = options.value("types").toUInt() & 2;
        return answerRequest(message, options, pointerAsked ? 0 : 2, {}, connection_);
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options,
                          const QDBusMessage& message) {
        // A grant withdrawn in the desktop's settings: the restore is refused.
        if (revoked && !restoring.back().isEmpty())
            return answerRequest(message, options, 1, {}, connection_);
        ++starts;
        QVariantMap results{{"devices", uint(2)}};
        if (persist_ == 2) results.insert("restore_token", QStringLiteral("grant-%1").arg(starts));
        return answerRequest(message, options, 0, results, connection_);
    }
    void NotifyPointerMotion(const QDBusObjectPath&, const QVariantMap&, double dx, double dy) {
        if (pointer) pointer(QStringLiteral("motion %1 %2").arg(dx).arg(dy));
    }
    void NotifyPointerAxisDiscrete(const QDBusObjectPath&, const QVariantMap&, uint axis, int steps) {
        wheelClicks += std::abs(steps);
        if (pointer && axis == 0) pointer(QStringLiteral("wheel %1").arg(steps));
    }

private:
    QString connection_;
    uint persist_ = 0;
};

class RefusingScreenshot final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    explicit RefusingScreenshot(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 2; }
    int calls = 0;
    bool lastInteractive = true;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        ++calls;
        lastInteractive = options.value("interactive").toBool();
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             options.value("handle_token").toString();
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            message.service(), path, "org.freedesktop.portal.Request", "Response");
        response << uint(1) << QVariantMap();
        QDBusConnection(connectionName).send(response);
        return QDBusObjectPath(path);
    }

public:
    static inline QString connectionName;
};

class Watcher final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit Watcher(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
        // A service name alone means the item's usual path.
        if (item.startsWith(u'/'))
            items_ << message.service() + item;
        else
            items_ << (item.contains(u'/') ? item : item + "/StatusNotifierItem");
        emit StatusNotifierItemRegistered(items_.back());
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);

private:
    QStringList items_;
};

// The bus, its portal and its watcher, for as long as the test runs.
// What the test's portal offers beyond a refusing Screenshot.
struct FakeDesktopOffers {
    bool sessionScreenshots = false; // the session's own portal takes them
    bool remoteDesktop = false;
};

class FakeDesktopBus {
public:
    explicit FakeDesktopBus(FakeDesktopOffers offers = {}) {
        // The test bus's rules, and the application runs as another user than the test.
        QFile rules(KP_TEST_BUS_CONFIG);
        rules.open(QIODevice::ReadOnly);
        config_.open();
        config_.write(rules.readAll().replace("<policy context=\"default\">",
                                              "<policy context=\"default\">\n    <allow user=\"*\"/>"));
        config_.flush();
        daemon_.start("dbus-daemon", {"--config-file=" + config_.fileName(), "--nofork", "--print-address"});
        daemon_.waitForReadyRead(5000);
        address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
        RefusingScreenshot::connectionName = "fake-desktop";
        QDBusConnection bus = QDBusConnection::connectToBus(address_, RefusingScreenshot::connectionName);
        if (offers.sessionScreenshots)
            new ForwardingScreenshot(&portalObject_, RefusingScreenshot::connectionName);
        else
            screenshot_ = new RefusingScreenshot(&portalObject_);
        if (offers.remoteDesktop)
            remoteDesktop_ = new FakeRemoteDesktop(&portalObject_, RefusingScreenshot::connectionName);
        watcher_ = new Watcher(&watcherObject_);
        PortalShortcutTypes::registerTypes();
        shortcuts_ = new ScriptedShortcuts(&portalObject_, RefusingScreenshot::connectionName);
        registry_ = new ScriptedRegistry(&portalObject_, *shortcuts_);
        bus.registerObject("/org/freedesktop/portal/desktop", &portalObject_);
        bus.registerObject("/StatusNotifierWatcher", &watcherObject_);
        bus.registerService("org.freedesktop.portal.Desktop");
        bus.registerService("org.kde.StatusNotifierWatcher");
    }
    ~FakeDesktopBus() {
        QDBusConnection::disconnectFromBus(RefusingScreenshot::connectionName);
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    const QString& address() const { return address_; }
    const RefusingScreenshot& screenshot() const { return *screenshot_; }
    FakeRemoteDesktop& remoteDesktop() { return *remoteDesktop_; }
    QStringList items() const { return watcher_->items(); }
    ScriptedShortcuts& shortcuts() { return *shortcuts_; }
    const ScriptedRegistry& registry() const { return *registry_; }

private:
    QTemporaryFile config_;
    QProcess daemon_;
    QString address_;
    QObject portalObject_, watcherObject_;
    RefusingScreenshot* screenshot_ = nullptr;
    FakeRemoteDesktop* remoteDesktop_ = nullptr;
    Watcher* watcher_ = nullptr;
    ScriptedShortcuts* shortcuts_ = nullptr;
    ScriptedRegistry* registry_ = nullptr;
};

} // namespace kp::test
