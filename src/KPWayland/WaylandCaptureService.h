#pragma once
// The capture service of a Wayland session: every shot is cut from the portal's picture of the whole
// desktop, by each screen's place and pixel scale. Windows are not given to programs there, and the pointer
// is shown to a program only over its own windows: a fullscreen capture takes the output where a window of
// ours last saw it, else the primary one.

#include "KPCapture/CaptureService.h"
#include "KPWayland/ScreenshotPortal.h"

#include <QObject>
#include <QPointer>
#include <QScreen>

#include <memory>

namespace kp {

class WaylandCaptureService final : public CaptureService {
public:
    explicit WaylandCaptureService(std::shared_ptr<ScreenshotPortal> portal);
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
    std::unique_ptr<PointerWatch> pointerWatch_;
};

} // namespace kp
