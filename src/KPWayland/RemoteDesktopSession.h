#pragma once
// Synthetic pointer input in a Wayland session: a session of the desktop portal's RemoteDesktop
// interface, opened for one scrolling capture and closed after it. The desktop may show its own dialog
// before it starts one; the grant it then hands back (a restore token) is kept in a file only the user may
// read, so that the next session is started without asking again. A token is good for one start: every
// start hands out the next one.

#include "KPPlatform/Task.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace kp {

class RemoteDesktopSession final {
public:
    enum class State { closed, starting, active, refused, failed };

    // `grantFile` keeps the desktop's grant between runs; an empty path keeps none.
    RemoteDesktopSession(QDBusConnection bus, QString grantFile,
                         std::chrono::milliseconds timeout = std::chrono::minutes(3));
    ~RemoteDesktopSession();
    RemoteDesktopSession(const RemoteDesktopSession&) = delete;
    RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;

    // Whether the desktop's portal has the interface at all (asked once).
    bool offered();
    // A grant from an earlier session is on file.
    bool remembersGrant() const;
    // Opens a session with a pointer, restoring the remembered grant where there is one; true once
    // active. A refusal (the user said no, or the desktop would not restore a grant it had revoked)
    // leaves the state `refused` and forgets the grant.
    Task<bool> start(CancellationToken cancel = {});
    void close();
    State state() const { return state_; }

    // Vertical wheel clicks, positive towards the user (down the page).
    void scrollClicks(int clicks);
    // A vertical scroll by `dy` pixels; `last` ends the gesture, as lifting the fingers off a touchpad does.
    void scrollPixels(double dy, bool last);
    void movePointer(double dx, double dy);

private:
    void notify(const QString& method, const QVariantList& arguments);
    void keepGrant(const QString& token);

    QDBusConnection bus_;
    QString grantFile_;
    std::chrono::milliseconds timeout_;
    std::optional<bool> offered_;
    QString handle_;
    State state_ = State::closed;
};

} // namespace kp
