#pragma once
// The desktop's notification service, org.freedesktop.Notifications on the session bus. The notifier keeps
// at most one notification of its own on screen: a new one takes the place of the one showing, and
// withdrawing closes it. Every call is asynchronous, so a slow or absent service never holds up the main
// thread. Main thread only.

#include "KPPlatform/Task.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kp {

class DesktopNotifier final : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QDBusConnection bus, QString applicationName = QStringLiteral("Kestrapix"),
                             QObject* parent = nullptr);
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows title and body for `timeout` in place of the notification shown before. When no service takes
    // it (no bus, nobody owns the name, an error reply), `unanswered` runs instead, once, later or at once.
    void notify(const QString& title, const QString& body, std::chrono::milliseconds timeout,
                std::function<void()> unanswered = {});

    // Closes the notification showing, and a notification still on its way to the service. Ends when the
    // service reports it closed, or after a short wait for a service that does not say. True when a
    // notification was showing: its window may take a moment more to leave the screen.
    Task<bool> withdraw();

    // A notification of ours is on screen, or on its way there, as far as the service has told us.
    [[nodiscard]] bool isShowing() const { return shown_.has_value() || pending_; }

    // Keeps the service's number for the notification showing in the file at `path`, so that a later
    // process takes its place or closes it rather than adding another: a notification outlives the process
    // that sent it. A number found there now counts as showing. The file belongs in the runtime folder,
    // which lasts as long as the session and its notification service.
    void keepRecordIn(QString path);
    // At exit: closes the notification showing without waiting for the event loop.
    void closeNow();

    static constexpr std::chrono::milliseconds closeWait{500};

signals:
    // The user closed the notification of ours that was showing.
    void dismissed();

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);

private:
    // Why a wait for the service ended.
    enum class Wake { closed, timedOut, gone };
    struct Request {
        QString title, body;
        std::chrono::milliseconds timeout;
        std::function<void()> unanswered;
    };
    void send(Request request);
    void answered(const QDBusMessage& reply, const std::function<void()>& unanswered);
    void writeRecord() const;

    QDBusConnection bus_;
    QString applicationName_;
    // The service's number for the notification of ours on screen.
    std::optional<std::uint32_t> shown_;
    // The bus name of the service that numbered it: numbers start again when the service does.
    QString shownBy_;
    QString record_;
    // A Notify call not yet answered; a newer one waits for it, so that it can replace what it shows.
    bool pending_ = false;
    std::optional<Request> queued_;
    std::vector<Resumer<bool>> replyWaiters_;
    std::vector<std::pair<std::uint32_t, Resumer<Wake>>> closeWaiters_;
};

} // namespace kp
