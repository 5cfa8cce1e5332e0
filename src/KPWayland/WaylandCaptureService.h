#pragma once
// The capture service of a Wayland session: every shot is cut from the portal's picture of the whole
// desktop, by each screen's place and pixel scale. Windows are not given to programs there, and the pointer
// is shown to a program only over its own windows: a fullscreen capture takes the output where a window of
// ours last saw it, else the primary one.

#include "KPCapture/CaptureService.h"
#include "KPWayland/ScreenshotPortal.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>

#include <memory>
#include <optional>

namespace kp {

// Pictures of the desktop from somewhere quicker than the portal's screenshots.
class DesktopFrames {
public:
    struct Picture {
        QImage image;
        // The part of the desktop it shows, in Qt's logical coordinates.
        QRect bounds;
    };
    virtual ~DesktopFrames() = default;
    // What the screen shows now, all of `logical` in it; none sends the capture to the portal.
    virtual Task<std::optional<Picture>> picture(QRectF logical) = 0;
};

class WaylandCaptureService final : public CaptureService {
public:
    // Areas and screens are cut from `frames` where it has a picture of them, else from the portal's.
    explicit WaylandCaptureService(std::shared_ptr<ScreenshotPortal> portal,
                                   std::shared_ptr<DesktopFrames> frames = {});
    ~WaylandCaptureService() override;

    Task<CaptureOutcome> capture(CaptureRequest request) override;

private:
    // Notes the screen of each window of ours the pointer moves or presses in.
    class PointerWatch final : public QObject {
    public:
        QPointer<QScreen> lastScreen;
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    std::shared_ptr<ScreenshotPortal> portal_;
    std::shared_ptr<DesktopFrames> frames_;
    std::unique_ptr<PointerWatch> pointerWatch_;
};

} // namespace kp
