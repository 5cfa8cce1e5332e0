#pragma once
// One request to the desktop portal: the method call, then the answer, which arrives later as the
// Response signal of a request object. The signal is subscribed to on the path the portal will use before
// the call goes out, so an answer given at once is not missed; an answer that never comes (an access
// dialog left open) ends at the timeout, and a caller may cancel. Either closes the request.

#include "KPPlatform/Task.h"
#include "KPWayland/PortalError.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace kp {

struct PortalResponse {
    // 0 granted and done, 1 refused by the user, 2 ended otherwise.
    std::uint32_t code = 2;
    QVariantMap results;
};

using PortalOutcome = std::expected<PortalResponse, PortalError>;

class PortalRequest final : public QObject {
    Q_OBJECT
public:
    // Sends `call` with `options` appended as its last argument, a fresh handle_token added.
    static Task<PortalOutcome> send(QDBusConnection bus, QDBusMessage call, QVariantMap options,
                                    std::chrono::milliseconds timeout, CancellationToken cancel = {});
    // Where the portal puts the request object of a call by `uniqueName` with `token`.
    static QString requestPath(const QString& uniqueName, const QString& token);

    PortalRequest(QDBusConnection bus, QString path);
    ~PortalRequest() override;

private slots:
    void response(uint code, const QVariantMap& results);

private:
    struct DeleteLater {
        void operator()(PortalRequest* request) const;
    };
    void start(QDBusMessage call, std::chrono::milliseconds timeout, const CancellationToken& cancel,
               Resumer<PortalOutcome> resumer);
    void subscribe(const QString& path);
    void unsubscribe();
    void close();
    void finish(PortalOutcome outcome);

    QDBusConnection bus_;
    QString path_;
    bool subscribed_ = false;
    QTimer timer_;
    CancellationRegistration cancelled_;
    std::optional<Resumer<PortalOutcome>> resumer_;
};

} // namespace kp
