/*
 * Sends notifications over D-Bus one at a time and tracks the number the service gives to the one
 * on screen. A Notify call goes from notify through send to answered, which stores the number and
 * then sends the newest request that queued up meanwhile. The number lets the next call replace
 * the notification and lets withdraw or closeNow close it. When it changes, writeRecord brings the
 * record file into line, so that a later process can take over through keepRecordIn. Coroutines
 * waiting in withdraw are resumed by an answer, a signal, a timer or the destructor.
 */
#include "KPPlatform/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <utility>

namespace kp {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// A service that takes longer than this to take a notification is treated as absent.
constexpr int callMilliseconds = 2000;

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QString applicationName, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), applicationName_(std::move(applicationName)) {
    if (bus_.isConnected())
        bus_.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
}

// Waiters get false or Wake::gone, which tells withdraw to finish without touching members that
// are about to go.
DesktopNotifier::~DesktopNotifier() {
    if (bus_.isConnected())
        bus_.disconnect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
    // Whoever still waits learns nothing more will come, rather than waiting for good.
    for (auto& waiter : std::exchange(replyWaiters_, {}))
        waiter.resume(false);
    for (auto& [id, waiter] : std::exchange(closeWaiters_, {}))
        waiter.resume(Wake::gone);
}

void DesktopNotifier::notify(const QString& title, const QString& body, std::chrono::milliseconds timeout,
                             std::function<void()> unanswered) {
    Request request{title, body, timeout, std::move(unanswered)};
    // Without a bus the fallback runs before notify returns, so the caller must be ready for it at
    // once.
    if (!bus_.isConnected()) {
        if (request.unanswered) request.unanswered();
        return;
    }
    // The service's number is needed to replace a notification, so a second call waits for the
    // first answer. If A is on its way and B then C arrive, C overwrites B; when A is answered
    // with 7, C is sent to replace 7.
    if (pending_) {
        // Only the newest counts; the one it displaces was never shown, so it needs no other way out.
        queued_ = std::move(request);
        return;
    }
    send(std::move(request));
}

void DesktopNotifier::send(Request request) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Notify"));
    // The casts give the D-Bus types Notify expects. A replaced number of 0 asks for a new
    // notification.
    call << applicationName_ << static_cast<uint>(shown_.value_or(0)) << QString() << request.title
         << request.body << QStringList() << QVariantMap() << static_cast<int>(request.timeout.count());
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, unanswered = std::move(request.unanswered)] {
                watcher->deleteLater();
                answered(watcher->reply(), unanswered);
            });
}

// Runs for an answer, an error and a timeout alike. On failure the old number is forgotten too, so
// the next request starts a new notification.
void DesktopNotifier::answered(const QDBusMessage& reply, const std::function<void()>& unanswered) {
    pending_ = false;
    const bool taken = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (taken) {
        shown_ = reply.arguments().front().toUInt();
        shownBy_ = reply.service();
    } else {
        shown_.reset();
    }
    writeRecord();
    if (auto next = std::exchange(queued_, std::nullopt)) {
        send(std::move(*next));
    } else {
        // Reached only when nothing more is queued, so withdraw wakes to the final number. The
        // list is emptied first because a resumed coroutine may add to it.
        for (auto& waiter : std::exchange(replyWaiters_, {}))
            waiter.resume(true);
    }
    if (!taken && unanswered) unanswered();
}

Task<bool> DesktopNotifier::withdraw() {
    queued_.reset();
    if (pending_) {
        // Its number comes with the answer; until then there is nothing to close.
        const bool alive = co_await withContinuation<bool>(
            [this](Resumer<bool> resumer) { replyWaiters_.push_back(std::move(resumer)); });
        if (!alive) co_return false;
    }
    if (!shown_) co_return false;
    // The number is given up before the wait: a notify made meanwhile starts afresh, and the
    // closing signal is not taken for a dismissal by the user.
    const std::uint32_t id = *std::exchange(shown_, std::nullopt);
    writeRecord();

    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                       QStringLiteral("CloseNotification"));
    call << static_cast<uint>(id);
    // The service answers an unknown number (one that just expired) with an error: closed either way.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callMilliseconds), this);
    // The wait ends on the NotificationClosed signal, an error reply or the timer. A successful
    // reply alone does not end it. The timer still fires after a close, so one wait can be resumed
    // more than once.
    const Wake wake = co_await withContinuation<Wake>([this, id, watcher](Resumer<Wake> resumer) {
        closeWaiters_.emplace_back(id, resumer);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, resumer] {
            watcher->deleteLater();
            if (watcher->isError()) resumer.resume(Wake::closed);
        });
        QTimer::singleShot(closeWait, this, [resumer] { resumer.resume(Wake::timedOut); });
    });
    // After a timeout or an error the entry is still listed and has to go; after the signal it is
    // already gone. With Wake::gone the notifier itself is being destroyed.
    if (wake != Wake::gone)
        std::erase_if(closeWaiters_, [id](const auto& waiter) { return waiter.first == id; });
    co_return true;
}

void DesktopNotifier::notificationClosed(uint id, uint reason) {
    // The service's reasons: 1 expired, 2 dismissed by the user, 3 closed by a call, 4 other.
    constexpr uint dismissedByTheUser = 2;
    // An empty number equals no id, so signals about other programs' notifications are not ours.
    const bool ours = shown_ == id;
    if (ours) {
        shown_.reset();
        writeRecord();
    }
    if (ours && reason == dismissedByTheUser) emit dismissed();
    // Waiters are moved out before any is resumed, since a resumed withdraw erases from
    // closeWaiters_ and would upset the loop over it.
    std::vector<Resumer<Wake>> closed;
    std::erase_if(closeWaiters_, [&](const auto& waiter) {
        if (waiter.first != id) return false;
        closed.push_back(waiter.second);
        return true;
    });
    for (auto& waiter : closed)
        waiter.resume(Wake::closed);
}

void DesktopNotifier::keepRecordIn(QString path) {
    record_ = std::move(path);
    QFile file(record_);
    // A notification already showing or on its way takes precedence over the number in the file.
    if (shown_ || pending_ || !file.open(QIODevice::ReadOnly)) return;
    // "number owner": a number the service handed out before it restarted may be another program's now.
    const QStringList fields = QString::fromLatin1(file.read(256)).trimmed().split(QLatin1Char(' '));
    if (fields.size() != 2 || !bus_.isConnected() || !bus_.interface()) return;
    bool number = false;
    const uint id = fields[0].toUInt(&number);
    const QString owner = bus_.interface()->serviceOwner(service).value();
    // A record "7 :1.42" counts only while :1.42 still owns the service's name.
    if (!number || id == 0 || owner.isEmpty() || owner != fields[1]) return;
    shown_ = id;
    shownBy_ = owner;
}

void DesktopNotifier::closeNow() {
    queued_.reset();
    if (!shown_ || !bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                       QStringLiteral("CloseNotification"));
    call << static_cast<uint>(*std::exchange(shown_, std::nullopt));
    // Blocking, briefly: the process ends next, and a message only queued would be lost with it.
    bus_.call(call, QDBus::Block, closeWait.count());
    writeRecord();
}

// Call this after each change to shown_: it writes, for example, "7 :1.42", or deletes the file
// when nothing is showing.
void DesktopNotifier::writeRecord() const {
    if (record_.isEmpty()) return;
    if (!shown_) {
        QFile::remove(record_);
        return;
    }
    QDir().mkpath(QFileInfo(record_).absolutePath());
    QFile file(record_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(*shown_) + ' ' + shownBy_.toLatin1());
}

} // namespace kp
