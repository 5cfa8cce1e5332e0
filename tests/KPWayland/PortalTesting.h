/*
 * Runs a dbus-daemon of its own and answers portal calls on it from the test's process. The bus
 * class owns the daemon and one object carrying the adaptors; a test sets the adaptors' public
 * fields, makes its calls through client() and reads back what the adaptors recorded. A call's
 * outcome travels as a Response signal on a path made from the caller's unique name and its
 * handle_token, so both sides can work it out before the call. The adaptors find their connection
 * by name when they send.
 */
#pragma once
// A private bus and a portal on it that answers as the test says: at once (before its method reply goes
// out, the race a subscription made after the call would lose), never, or with a refusal; and its global
// shortcuts.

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

#include "KPWayland/PortalShortcuts.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kp::test {

class ScriptedScreenshot final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    ScriptedScreenshot(QObject* parent, QString connection)
        : QDBusAbstractAdaptor(parent), connection_(std::move(connection)) {}
    uint version() const { return 2; }

    // The code of the Response signal, read anew at each call: 0 is success in the portal
    // protocol, 1 a request the user ended.
    std::optional<uint> answer = 0; // none: never answers
    QString uri;
    QVariantMap lastOptions;

public slots:
    // QtDBus fills a trailing QDBusMessage parameter with the call itself; it is no part of the
    // D-Bus signature, and the caller's name comes from it.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        lastOptions = options;
        // ":1.42" becomes "1_42", since an object path element may hold neither a colon nor a dot.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             options.value("handle_token").toString();
        if (answer) {
            // Addressed to the caller alone and sent while the slot still runs, so it leaves ahead
            // of the method reply that the return value makes.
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

// The GlobalShortcuts interface of a desktop that assigns keys as the test says: each bound shortcut gets
// its preferred trigger back, or the description in `reassigned` where one is set, or none when it is in
// `declined`.
class ScriptedShortcuts final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    ScriptedShortcuts(QObject* parent, QString connection)
        : QDBusAbstractAdaptor(parent), connection_(std::move(connection)) {}
    uint version() const { return 1; }

    bool refuseSession = false;
    std::map<QString, QString> reassigned;
    std::set<QString> declined;
    // Empty until the first CreateSession, by which the registry below tells whether a shortcuts
    // call came before it.
    QString session;
    // One entry for each BindShortcuts call, in order, with declined shortcuts and calls on a
    // wrong session included.
    std::vector<kp::PortalShortcuts> binds;

    // Has no addressee, so a client has to compare the session path in the arguments with its own.
    void emitSignal(const QString& name, const QList<QVariant>& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.GlobalShortcuts", name);
        signal.setArguments(arguments);
        QDBusConnection(connection_).send(signal);
    }
    // An empty `inSession` means the session made last; another path plays the activation of a
    // foreign one. The time must be a qulonglong to go out as the unsigned 64-bit type of the
    // signal's signature.
    void activate(const QString& id, const QString& inSession = {}) {
        emitSignal("Activated",
                   {QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)), id,
                    qulonglong(0), QVariantMap()});
    }
    // Lists the one changed shortcut, and leaves `reassigned` and `binds` as they were.
    void change(const QString& id, const QString& trigger) {
        emitSignal("ShortcutsChanged",
                   {QVariant::fromValue(QDBusObjectPath(session)),
                    QVariant::fromValue(kp::PortalShortcuts{{id, {{"trigger_description", trigger}}}})});
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        const QString path = requestPath(message, options);
        session = "/org/freedesktop/portal/desktop/session/" + sender(message) + "/" +
                  options.value("session_handle_token").toString();
        // A refusal still carries the session path and keeps it in `session`, so the client has to
        // go by the code.
        respond(message, path, refuseSession ? 2 : 0, {{"session_handle", session}});
        return QDBusObjectPath(path);
    }
    // Spelled out: QtDBus finds a slot's types by the names moc writes, which keep no aliases.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& handle, const QList<kp::PortalShortcut>& shortcuts,
                                  const QString&, const QVariantMap& options, const QDBusMessage& message) {
        const QString path = requestPath(message, options);
        // Recorded before the answer is sent: a test that sees `binds` grow must still pump the
        // loop before it looks at the assignments.
        binds.push_back(shortcuts);
        kp::PortalShortcuts assigned;
        for (const kp::PortalShortcut& shortcut : shortcuts) {
            // A declined shortcut is missing from the answer; it does not come back with an empty
            // trigger.
            if (declined.contains(shortcut.id)) continue;
            const auto other = reassigned.find(shortcut.id);
            assigned.append({shortcut.id,
                             {{"description", shortcut.properties.value("description")},
                              {"trigger_description",
                               other != reassigned.end() ? other->second
                                                         : shortcut.properties.value("preferred_trigger")}}});
        }
        // A handle other than the latest session's gets code 2, with the list still attached.
        respond(message, path, handle.path() == session ? 0 : 2,
                {{"shortcuts", QVariant::fromValue(assigned)}});
        return QDBusObjectPath(path);
    }

private:
    static QString sender(const QDBusMessage& message) {
        QString name = message.service().mid(1);
        return name.replace(u'.', u'_');
    }
    static QString requestPath(const QDBusMessage& message, const QVariantMap& options) {
        return "/org/freedesktop/portal/desktop/request/" + sender(message) + "/" +
               options.value("handle_token").toString();
    }
    void respond(const QDBusMessage& message, const QString& path, uint code, const QVariantMap& results) {
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            message.service(), path, "org.freedesktop.portal.Request", "Response");
        response << code << results;
        QDBusConnection(connection_).send(response);
    }

    QString connection_;
};

// The host registry of newer portals: the application ids programs outside a sandbox gave, and whether
// each came before the program's first shortcuts call, as the portal demands.
class ScriptedRegistry final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")
    Q_PROPERTY(uint version READ version)
public:
    ScriptedRegistry(QObject* parent, const ScriptedShortcuts& shortcuts)
        : QDBusAbstractAdaptor(parent), shortcuts_(shortcuts) {}
    uint version() const { return 1; }

    QStringList registered;
    // Turns false at the first registration that finds a session and stays so, whatever follows.
    bool beforeShortcuts = true;

public slots:
    void Register(const QString& applicationID, const QVariantMap&) {
        registered << applicationID;
        beforeShortcuts = beforeShortcuts && shortcuts_.session.isEmpty();
    }

private:
    const ScriptedShortcuts& shortcuts_;
};

// The connection names are shared by the whole process, so one of these may exist at a time: a
// second would be handed the first one's connections.
class PortalBus {
public:
    PortalBus() {
        QFile rules(KP_TEST_BUS_CONFIG);
        rules.open(QIODevice::ReadOnly);
        config_.open();
        config_.write(rules.readAll());
        // The daemon opens the file by name, so the bytes must have left Qt's buffer before it
        // starts.
        config_.flush();
        // With --nofork the daemon stays the child that `terminate` reaches; --print-address makes
        // it write the address that is read below, up to the line's end.
        daemon_.start("dbus-daemon", {"--config-file=" + config_.fileName(), "--nofork", "--print-address"});
        daemon_.waitForReadyRead(5000);
        address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
        QDBusConnection portal = QDBusConnection::connectToBus(address_, "portal-side");
        screenshot = new ScriptedScreenshot(&object_, "portal-side");
        kp::PortalShortcutTypes::registerTypes();
        shortcuts = new ScriptedShortcuts(&object_, "portal-side");
        portal.registerObject("/org/freedesktop/portal/desktop", &object_);
        // The name is claimed last, when the object and its adaptors can already take calls.
        portal.registerService("org.freedesktop.portal.Desktop");
    }
    // Dropping the names lets the next bus connect afresh; left in place, connectToBus would
    // return a connection to the ended daemon.
    ~PortalBus() {
        QDBusConnection::disconnectFromBus("portal-side");
        QDBusConnection::disconnectFromBus("client-side");
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    // The first call connects, later ones get the same connection back, and so the same unique
    // name.
    QDBusConnection client() const { return QDBusConnection::connectToBus(address_, "client-side"); }
    QDBusConnection portalSide() const { return QDBusConnection("portal-side"); }

    // Both adaptors are children of `object_` and are deleted with it.
    ScriptedScreenshot* screenshot = nullptr;
    ScriptedShortcuts* shortcuts = nullptr;

private:
    QTemporaryFile config_;
    QProcess daemon_;
    QString address_;
    QObject object_;
};

} // namespace kp::test
