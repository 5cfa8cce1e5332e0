#pragma once
// A private bus and a portal on it that answers as the test says: at once (before its method reply goes
// out, the race a subscription made after the call would lose), never, or with a refusal.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QVariantMap>

#include <optional>

namespace kp::test {

class ScriptedScreenshot final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    ScriptedScreenshot(QObject* parent, QString connection)
        : QDBusAbstractAdaptor(parent), connection_(std::move(connection)) {}
    uint version() const { return 2; }

    std::optional<uint> answer = 0; // none: never answers
    QString uri;
    QVariantMap lastOptions;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        lastOptions = options;
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             options.value("handle_token").toString();
        if (answer) {
            QDBusMessage response = QDBusMessage::createTargetedSignal(
                message.service(), path, "org.freedesktop.portal.Request", "Response");
            response << *answer << QVariantMap{{"uri", uri}};
            QDBusConnection(connection_).send(response);
        }
        return QDBusObjectPath(path);
    }

private:
    QString connection_;
};

class PortalBus {
public:
    PortalBus() {
        QFile rules(KP_TEST_BUS_CONFIG);
        rules.open(QIODevice::ReadOnly);
        config_.open();
        config_.write(rules.readAll());
        config_.flush();
        daemon_.start("dbus-daemon", {"--config-file=" + config_.fileName(), "--nofork", "--print-address"});
        daemon_.waitForReadyRead(5000);
        address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
        QDBusConnection portal = QDBusConnection::connectToBus(address_, "portal-side");
        screenshot = new ScriptedScreenshot(&object_, "portal-side");
        portal.registerObject("/org/freedesktop/portal/desktop", &object_);
        portal.registerService("org.freedesktop.portal.Desktop");
    }
    ~PortalBus() {
        QDBusConnection::disconnectFromBus("portal-side");
        QDBusConnection::disconnectFromBus("client-side");
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    QDBusConnection client() const { return QDBusConnection::connectToBus(address_, "client-side"); }
    QDBusConnection portalSide() const { return QDBusConnection("portal-side"); }

    ScriptedScreenshot* screenshot = nullptr;

private:
    QTemporaryFile config_;
    QProcess daemon_;
    QString address_;
    QObject object_;
};

} // namespace kp::test
