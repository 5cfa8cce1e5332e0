#include "KPWayland/ScreenshotPortal.h"

#include "KPWayland/PortalNames.h"
#include "KPWayland/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QImageReader>
#include <QTimer>
#include <QUrl>

namespace kp {

QVariant portalProperty(const QDBusConnection& bus, const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service, Portal::objectPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
}

std::uint32_t portalVersion(const QDBusConnection& bus, const QString& interface) {
    return portalProperty(bus, interface, QStringLiteral("version")).toUInt();
}

ScreenshotPortal::ScreenshotPortal(QDBusConnection bus, std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), timeout_(timeout) {}

std::uint32_t ScreenshotPortal::version() const {
    return portalVersion(bus_, Portal::screenshotInterface);
}

bool ScreenshotPortal::offersWindowChoice() const {
    // The interactive dialogs of GNOME's and KDE's portals offer a window; the wlroots portal takes the
    // whole desktop whatever it is asked, and no portal says which it does.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    return version() > 0 && (desktop.contains("GNOME") || desktop.contains("KDE"));
}

Task<std::expected<QImage, CaptureError>> ScreenshotPortal::desktopImage(CancellationToken cancel) {
    if (*recent_) {
        // A named copy: GCC 12 moves from the object a co_return expression names through a pointer.
        QImage kept = **recent_;
        co_return kept;
    }
    const auto waiting = waiting_;
    if (*waiting) {
        auto joining =
            withContinuation<Outcome>([&](Resumer<Outcome> resumer) { (*waiting)->push_back(resumer); });
        Outcome shared = co_await joining;
        co_return shared;
    }
    waiting->emplace();
    auto asking = request(std::move(cancel));
    Outcome outcome = co_await asking;
    std::vector<Resumer<Outcome>> others = std::move(**waiting);
    waiting->reset();
    for (const Resumer<Outcome>& other : others)
        other.resume(outcome);
    co_return outcome;
}

Task<std::expected<QImage, CaptureError>> ScreenshotPortal::chosenImage(CancellationToken cancel) {
    // Taking turns with the plain requests: both may write the same file.
    while (*waiting_) {
        auto pausing = sleepFor(std::chrono::milliseconds(20), cancel);
        if (!co_await pausing)
            co_return std::unexpected(CaptureError::captureFailed(QStringLiteral("Cancelled.")));
    }
    const auto waiting = waiting_;
    waiting->emplace();
    auto asking = request(std::move(cancel), true);
    Outcome outcome = co_await asking;
    for (const Resumer<Outcome>& other : std::exchange(**waiting, {}))
        other.resume(outcome);
    waiting->reset();
    co_return outcome;
}

Task<std::expected<QImage, CaptureError>> ScreenshotPortal::request(CancellationToken cancel,
                                                                    bool interactive) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        Portal::service, Portal::objectPath, Portal::screenshotInterface, QStringLiteral("Screenshot"));
    call << QString(); // no parent window
    QVariantMap options{{QStringLiteral("interactive"), interactive}, {QStringLiteral("modal"), interactive}};
    // The desktop's dialog that an interactive request shows is the user's choice of a picture, not the
    // answer to whether Kestrapix may take screenshots: it leaves that answer as it was.
    const std::shared_ptr<Answer> answer = interactive ? std::make_shared<Answer>() : answer_;
    *answer = Answer::pending;
    const std::shared_ptr<std::optional<QImage>> recent = recent_;
    auto asking = PortalRequest::send(bus_, std::move(call), std::move(options), timeout_, cancel);
    const PortalOutcome outcome = co_await asking;
    if (!outcome) {
        *answer = outcome.error().isNoAnswer() ? Answer::pending : Answer::failed;
        if (outcome.error().isNoAnswer()) co_return std::unexpected(CaptureError::permissionDenied());
        co_return std::unexpected(CaptureError::captureFailed(outcome.error().message()));
    }
    // Ended in that dialog by the user.
    if (outcome->code == 1 && interactive) co_return std::unexpected(CaptureError::cancelled());
    if (outcome->code == 1) {
        *answer = Answer::refused;
        co_return std::unexpected(CaptureError::permissionDenied());
    }
    if (outcome->code != 0) {
        *answer = Answer::failed;
        co_return std::unexpected(
            CaptureError::captureFailed(QStringLiteral("The desktop portal did not take the screenshot.")));
    }
    *answer = Answer::granted;
    const QUrl uri(outcome->results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        co_return std::unexpected(
            CaptureError::captureFailed(QStringLiteral("The desktop portal gave no screenshot file.")));
    }
    const QString path = uri.toLocalFile();
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    // The file is ours to remove: portals leave them in the temporary, Pictures or home folder.
    QFile::remove(path);
    if (image.isNull()) {
        co_return std::unexpected(CaptureError::captureFailed(
            QStringLiteral("The desktop portal's screenshot could not be read: ") + reader.errorString()));
    }
    image = std::move(image).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (!interactive) {
        *recent = image;
        QTimer::singleShot(0, [recent] { recent->reset(); });
    }
    co_return image;
}

} // namespace kp
