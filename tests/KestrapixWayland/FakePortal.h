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

namespace kp::test {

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
class FakeDesktopBus {
public:
    FakeDesktopBus() {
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
        screenshot_ = new RefusingScreenshot(&portalObject_);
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
    QStringList items() const { return watcher_->items(); }
    ScriptedShortcuts& shortcuts() { return *shortcuts_; }
    const ScriptedRegistry& registry() const { return *registry_; }

private:
    QTemporaryFile config_;
    QProcess daemon_;
    QString address_;
    QObject portalObject_, watcherObject_;
    RefusingScreenshot* screenshot_ = nullptr;
    Watcher* watcher_ = nullptr;
    ScriptedShortcuts* shortcuts_ = nullptr;
    ScriptedRegistry* registry_ = nullptr;
};

} // namespace kp::test
