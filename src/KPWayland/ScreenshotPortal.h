#pragma once
// The desktop portal's Screenshot interface: one picture of the whole desktop, taken without asking the
// user to pick anything. The portal hands over a file, which is read at once and removed. A picture is
// kept only until the event loop next idles, so that the displays of one request (the frozen overlay asks
// for each display in turn) are cut from the same picture and the portal is asked once; callers that ask
// while a request is in flight get its picture.

#include "KPCapture/CaptureError.h"
#include "KPPlatform/Task.h"
#include "KPWayland/PortalError.h"

#include <QDBusConnection>
#include <QImage>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace kp {

class ScreenshotPortal final {
public:
    // What the portal said to the last request.
    enum class Answer { none, granted, refused, pending, failed };

    explicit ScreenshotPortal(QDBusConnection bus = QDBusConnection::sessionBus(),
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));
    ScreenshotPortal(const ScreenshotPortal&) = delete;
    ScreenshotPortal& operator=(const ScreenshotPortal&) = delete;

    // The desktop in the portal's pixels; fails with permissionDenied when the user refused.
    Task<std::expected<QImage, CaptureError>> desktopImage(CancellationToken cancel = {});
    // What the user picks in the desktop's own screenshot dialog (a window, where it offers one); never
    // kept for another caller.
    Task<std::expected<QImage, CaptureError>> chosenImage(CancellationToken cancel = {});
    Answer lastAnswer() const { return *answer_; }
    // The interface's version, 0 when the portal does not offer it.
    std::uint32_t version() const;
    // Whether the desktop's portal lets the user pick a window to capture (an interactive request).
    bool offersWindowChoice() const;

private:
    using Outcome = std::expected<QImage, CaptureError>;
    Task<Outcome> request(CancellationToken cancel, bool interactive = false);

    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<Answer> answer_ = std::make_shared<Answer>(Answer::none);
    std::shared_ptr<std::optional<QImage>> recent_ = std::make_shared<std::optional<QImage>>();
    // The callers waiting for the request in flight: one request at a time, as portals write their
    // pictures to fixed files that a second request would overwrite under the first one's reader.
    std::shared_ptr<std::optional<std::vector<Resumer<Outcome>>>> waiting_ =
        std::make_shared<std::optional<std::vector<Resumer<Outcome>>>>();
};

// The version of a portal interface, 0 when the portal does not offer it.
std::uint32_t portalVersion(const QDBusConnection& bus, const QString& interface);
// One property of a portal interface; invalid when the portal has none.
QVariant portalProperty(const QDBusConnection& bus, const QString& interface, const QString& name);

} // namespace kp
