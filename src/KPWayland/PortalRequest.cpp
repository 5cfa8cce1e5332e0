/*
 * Turns a portal call and its later Response signal into one awaitable outcome. send() builds a
 * request that subscribes on its predicted path, then start() arms cancellation and the timer and
 * posts the call. Response, a failed call, the timeout and cancellation all end in finish(), which
 * resumes the waiting coroutine once. The stored resumer marks the request as unanswered: while it
 * is set, close() and finish() act, and afterwards both do nothing.
 */
#include "KPWayland/PortalRequest.h"

#include "KPWayland/PortalNames.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

namespace kp {

namespace {

// Tokens need to differ only within the process, since the request path also holds the
// connection's unique name. The counter is atomic, so calls from several threads get different
// ones, starting at kestrapix1.
QString nextToken() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("kestrapix%1").arg(++counter);
}

} // namespace

// For ":1.42" and "kestrapix1" the result is
// /org/freedesktop/portal/desktop/request/1_42/kestrapix1. The dot has to go because D-Bus paths
// allow only letters, digits and underscores between slashes.
QString PortalRequest::requestPath(const QString& uniqueName, const QString& token) {
    // ":1.42" becomes "1_42".
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::DeleteLater::operator()(PortalRequest* request) const {
    // The answer resumes the caller from inside the request's own slot, which must return first.
    if (request) request->deleteLater();
}

PortalRequest::PortalRequest(QDBusConnection bus, QString path)
    : bus_(std::move(bus)), path_(std::move(path)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // close() must come before finish(), which empties the resumer that close() checks; the
        // other way round, no Close would be sent.
        close();
        finish(std::unexpected(PortalError::noAnswer()));
    });
    subscribe(path_);
}

PortalRequest::~PortalRequest() {
    unsubscribe();
}

Task<PortalOutcome> PortalRequest::send(QDBusConnection bus, QDBusMessage call, QVariantMap options,
                                        std::chrono::milliseconds timeout, CancellationToken cancel) {
    if (!bus.isConnected())
        co_return std::unexpected(PortalError::callFailed(QStringLiteral("no session bus")));
    if (cancel.isCancelled()) co_return std::unexpected(PortalError::cancelled());
    const QString token = nextToken();
    std::unique_ptr<PortalRequest, DeleteLater> request(
        new PortalRequest(bus, requestPath(bus.baseService(), token)));
    options.insert(QStringLiteral("handle_token"), token);
    QList<QVariant> arguments = call.arguments();
    arguments << options;
    call.setArguments(arguments);
    PortalRequest* raw = request.get();
    auto answering = withContinuation<PortalOutcome>([&](Resumer<PortalOutcome> resumer) {
        raw->start(std::move(call), timeout, cancel, std::move(resumer));
    });
    PortalOutcome outcome = co_await answering;
    co_return outcome;
}

void PortalRequest::start(QDBusMessage call, std::chrono::milliseconds timeout,
                          const CancellationToken& cancel, Resumer<PortalOutcome> resumer) {
    // Stored before onCancel, whose callback may run at once and needs a resumer to finish with.
    resumer_.emplace(std::move(resumer));
    cancelled_ = cancel.onCancel([this] {
        close();
        finish(std::unexpected(PortalError::cancelled()));
    });
    if (!resumer_) return; // cancelled at once
    timer_.start(timeout);
    // The watcher is a child of the request, so a reply that comes after the request is destroyed
    // reaches no handler. A successful reply does not finish the request; it only confirms or
    // corrects the path on which Response is awaited.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            finish(std::unexpected(PortalError::callFailed(reply.error().message())));
            return;
        }
        // Portals older than the predicted path name the request object in the reply.
        const QString path = reply.value().path();
        if (!path.isEmpty() && path != path_) {
            // unsubscribe() disconnects from path_, so it has to run before path_ changes.
            unsubscribe();
            path_ = path;
            subscribe(path_);
        }
    });
}

void PortalRequest::subscribe(const QString& path) {
    subscribed_ = bus_.connect(Portal::service, path, Portal::requestInterface, QStringLiteral("Response"),
                               this, SLOT(response(uint, QVariantMap)));
}

void PortalRequest::unsubscribe() {
    if (!subscribed_) return;
    bus_.disconnect(Portal::service, path_, Portal::requestInterface, QStringLiteral("Response"), this,
                    SLOT(response(uint, QVariantMap)));
    subscribed_ = false;
}

void PortalRequest::close() {
    if (!resumer_) return;
    const QDBusMessage closing = QDBusMessage::createMethodCall(
        Portal::service, path_, Portal::requestInterface, QStringLiteral("Close"));
    bus_.asyncCall(closing);
}

void PortalRequest::response(uint code, const QVariantMap& results) {
    finish(PortalResponse{code, results});
}

void PortalRequest::finish(PortalOutcome outcome) {
    if (!resumer_) return;
    timer_.stop();
    unsubscribe();
    // The resumer is taken out before it is used, so whatever the resumed coroutine sets off finds
    // the request already finished.
    const Resumer<PortalOutcome> resumer = *std::exchange(resumer_, std::nullopt);
    resumer.resume(std::move(outcome));
}

} // namespace kp
