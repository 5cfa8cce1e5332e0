#pragma once
// Synthetic pointer input in a Wayland session: a session of the desktop portal's RemoteDesktop
// interface, opened for one scrolling capture and closed after it. The desktop may show its own dialog
// before it starts one; the grant it then hands back (a restore token) is kept in a file only the user may
// read, so that the next session is started without asking again. A token is good for one start: every
// start hands out the next one. Where the desktop can share its screen, the same session also shares one
// monitor as a stream, whose frames a scrolling capture reads: one dialog and one grant cover both.

#include "KPPlatform/Task.h"
#include "KPWayland/ScreenCastStream.h"

#include <QDBusConnection>
#include <QRect>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kp {

class RemoteDesktopSession final {
public:
    enum class State { closed, starting, active, refused, failed };

    // `grantFile` keeps the desktop's grant between runs; an empty path keeps none. With `shareScreen`
    // a session shares a monitor as well, where the desktop offers it.
    RemoteDesktopSession(QDBusConnection bus, QString grantFile,
                         std::chrono::milliseconds timeout = std::chrono::minutes(3),
                         bool shareScreen = false);
    ~RemoteDesktopSession();
    RemoteDesktopSession(const RemoteDesktopSession&) = delete;
    RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;

    // Whether the desktop's portal has the interface at all (asked once).
    bool offered();
    // Whether the portal shares monitors as screen-cast streams (asked once).
    bool offersScreenCast();
    // A grant from an earlier session is on file.
    bool remembersGrant() const;
    // Opens a session with a pointer, restoring the remembered grant where there is one; true once
    // active. A refusal (the user said no, or the desktop would not restore a grant it had revoked)
    // leaves the state `refused` and forgets the grant.
    Task<bool> start(CancellationToken cancel = {});
    void close();
    State state() const { return state_; }

    // The monitor the active session shares, and where it lies in Qt's logical coordinates; none where
    // the desktop shares none, or PipeWire could not be reached.
    std::shared_ptr<ScreenCastStream> stream() const { return stream_; }
    QRect streamBounds() const { return streamBounds_; }
    ScreenCastStream::Clock::time_point streamOpened() const { return streamOpened_; }

    // Vertical wheel clicks, positive towards the user (down the page).
    void scrollClicks(int clicks);
    // A vertical scroll by `dy` pixels; `last` ends the gesture, as lifting the fingers off a touchpad does.
    void scrollPixels(double dy, bool last);
    void movePointer(double dx, double dy);

private:
    // One attempt; `sharing` asks for the screen as well. `sourcesRefused` is set where the desktop would
    // not share it, and the session is closed then.
    Task<bool> open(bool sharing, CancellationToken cancel, bool& sourcesRefused);
    void openStream(const QVariant& streams);
    void notify(const QString& method, const QVariantList& arguments);
    void keepGrant(const QString& token);

    QDBusConnection bus_;
    QString grantFile_;
    std::chrono::milliseconds timeout_;
    bool shareScreen_;
    std::optional<bool> offered_;
    std::optional<bool> castOffered_;
    std::shared_ptr<ScreenCastStream> stream_;
    QRect streamBounds_;
    ScreenCastStream::Clock::time_point streamOpened_;
    QString handle_;
    State state_ = State::closed;
};

} // namespace kp
