#pragma once
// What the application shell asks of the desktop besides capturing: alerts and notices, the clipboard, the
// file manager, bringing the application forward and its windows' taskbar entries. Tests hand in their own
// desktop and see every alert.

#include "KPImaging/RasterImage.h"
#include "KPPlatform/NotificationWindows.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QKeyEvent;
class QObject;
class QWidget;

namespace kp {

// A modal alert in the warning style; the answer is the index of the button pressed.
struct Alert {
    QString message;
    QString informativeText;
    QStringList buttons;
    // The button Return presses: the choice that changes nothing where another one would start something.
    int defaultButton = 0;

    friend bool operator==(const Alert&, const Alert&) = default;
};

class AppDesktop {
public:
    virtual ~AppDesktop() = default;

    // Brings the application to the front, whatever other application is active.
    virtual void activate() = 0;
    // Runs while the caller waits. Escape and the window manager's close answer with the last button.
    virtual int runAlert(const Alert& alert) = 0;
    // The same box, not modal: it returns at once and the box stays until the user closes it.
    virtual void showNotice(const Alert& alert) = 0;
    // The image as PNG on the clipboard; false when the clipboard refused it or it could not be encoded.
    virtual bool copyImage(const RasterImage& image) = 0;
    // False when no program took the folder.
    virtual bool openFolder(const QString& folder) = 0;
    // Shows the file selected in the file manager, else opens its folder; false when neither worked.
    virtual bool revealFile(const QString& file) = 0;
    // Whether the top-level `window` appears in the taskbar and the window switcher. Called when the window
    // is about to be shown and whenever the application's taskbar policy changes while it is shown.
    virtual void setTaskbarEntry(QWidget& window, bool shown) = 0;
    // Puts `frame`, a just-exposed window's first frame in device pixels, on the screen ahead of the
    // window's own first paint; where the desktop has no faster way than that paint, nothing.
    virtual void showFrameAhead(QWidget& window, const QImage& frame) {
        (void)window;
        (void)frame;
    }
    // Whether Caps Lock was on as the key was pressed, where the window system says so; Qt reports no
    // modifier for it.
    virtual bool capsLockHeld(const QKeyEvent& key) {
        (void)key;
        return false;
    }
    // Calls `gone` when another client destroys the top-level `window` (which then gets no close event),
    // for as long as the returned holder lives; where no other client can do that, nothing.
    virtual std::unique_ptr<QObject> whenDestroyedFromOutside(QWidget& window, std::function<void()> gone) {
        (void)window;
        (void)gone;
        return nullptr;
    }
    // The notification service's windows as they are on screen now, where the window system lets them be
    // watched leaving it; none elsewhere.
    virtual std::unique_ptr<NotificationWindowsWatch> watchNotificationWindows() { return nullptr; }
};

// What the running window system does its own way; each part left empty does nothing there (and
// copying fails).
struct DesktopWindowSystem {
    std::function<bool(const RasterImage&)> copyImage;
    std::function<void(QWidget&, bool)> setTaskbarEntry;
    std::function<void(QWidget&, const QImage&)> showFrameAhead;
    std::function<bool(const QKeyEvent&)> capsLockHeld;
    std::function<std::unique_ptr<QObject>(QWidget&, std::function<void()>)> whenDestroyedFromOutside;
    std::function<std::unique_ptr<NotificationWindowsWatch>()> watchNotificationWindows;
};

// The running desktop: message boxes and the file manager through D-Bus, the rest by `windowSystem`.
std::unique_ptr<AppDesktop> makeSystemDesktop(DesktopWindowSystem windowSystem = {});

} // namespace kp
