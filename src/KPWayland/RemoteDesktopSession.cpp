#include "KPWayland/RemoteDesktopSession.h"

#include "KPLog/Log.h"
#include "KPWayland/PortalNames.h"
#include "KPWayland/PortalRequest.h"
#include "KPWayland/ScreenshotPortal.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>

#include <fcntl.h>

#include <atomic>

namespace kp {

namespace {

// The device types of SelectDevices: 1 keyboard, 2 pointer.
constexpr uint pointerDevice = 2;
// Kept until the user revokes it, not only while this process runs.
constexpr uint persistUntilRevoked = 2;
// The wheel's vertical axis.
constexpr uint verticalAxis = 0;
// ScreenCast's source type of a whole monitor, and its cursor mode that leaves the pointer out.
constexpr uint monitorSource = 1;
constexpr uint hiddenCursor = 1;

QString nextSessionToken() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("kestrapix_session%1").arg(++counter);
}

// Portals give the handle as a string, older ones as an object path.
QString handleOf(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        const QString path = value.value<QDBusObjectPath>().path();
        if (!path.isEmpty()) return path;
    }
    return value.toString();
}

QDBusMessage portalCall(const QString& method) {
    return QDBusMessage::createMethodCall(Portal::service, Portal::objectPath, Portal::remoteDesktopInterface,
                                          method);
}

QDBusMessage screenCastCall(const QString& method) {
    return QDBusMessage::createMethodCall(Portal::service, Portal::objectPath, Portal::screenCastInterface,
                                          method);
}

// A pair of integers, as the portal gives a stream's position and size.
std::optional<QPoint> pairOf(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
    int first = 0, second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return QPoint(first, second);
}

} // namespace

RemoteDesktopSession::RemoteDesktopSession(QDBusConnection bus, QString grantFile,
                                           std::chrono::milliseconds timeout, bool shareScreen)
    : bus_(std::move(bus)), grantFile_(std::move(grantFile)), timeout_(timeout), shareScreen_(shareScreen) {}

RemoteDesktopSession::~RemoteDesktopSession() {
    close();
}

bool RemoteDesktopSession::offered() {
    if (!offered_) offered_ = portalVersion(bus_, Portal::remoteDesktopInterface) > 0;
    return *offered_;
}

bool RemoteDesktopSession::offersScreenCast() {
    if (!castOffered_) {
        castOffered_ =
            portalVersion(bus_, Portal::screenCastInterface) > 0 &&
            (portalProperty(bus_, Portal::screenCastInterface, QStringLiteral("AvailableSourceTypes"))
                 .toUInt() &
             monitorSource);
    }
    return *castOffered_;
}

bool RemoteDesktopSession::remembersGrant() const {
    return !grantFile_.isEmpty() && QFileInfo(grantFile_).size() > 0;
}

Task<bool> RemoteDesktopSession::start(CancellationToken cancel) {
    if (state_ == State::active) co_return true;
    bool sourcesRefused = false;
    const bool sharing = shareScreen_ && offersScreenCast();
    auto opening = open(sharing, cancel, sourcesRefused);
    if (co_await opening) co_return true;
    // A desktop that will not share its screen with the session may still let it scroll: the frames then
    // come from screenshots.
    if (!sourcesRefused || cancel.isCancelled()) co_return false;
    qCInfo(kpCapture) << "the desktop would not share a screen with the input session";
    auto again = open(false, cancel, sourcesRefused);
    co_return co_await again;
}

Task<bool> RemoteDesktopSession::open(bool sharing, CancellationToken cancel, bool& sourcesRefused) {
    state_ = State::starting;
    // Whatever ended a start early, a session the portal made is closed again.
    const auto end = [this](const PortalOutcome& outcome) {
        const bool refused = outcome && outcome->code == 1;
        close();
        state_ = refused ? State::refused : State::failed;
        return false;
    };

    auto creating =
        PortalRequest::send(bus_, portalCall(QStringLiteral("CreateSession")),
                            {{QStringLiteral("session_handle_token"), nextSessionToken()}}, timeout_, cancel);
    const PortalOutcome created = co_await creating;
    if (!created || created->code != 0) co_return end(created);
    handle_ = handleOf(created->results.value(QStringLiteral("session_handle")));
    if (handle_.isEmpty()) co_return end(created);

    QVariantMap devices{{QStringLiteral("types"), pointerDevice}};
    QString restoring;
    // Grants that outlive the session came with the interface's second version.
    if (portalVersion(bus_, Portal::remoteDesktopInterface) >= 2) {
        devices.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (remembersGrant()) {
            QFile file(grantFile_);
            if (file.open(QIODevice::ReadOnly)) restoring = QString::fromUtf8(file.readAll()).trimmed();
            if (!restoring.isEmpty()) devices.insert(QStringLiteral("restore_token"), restoring);
        }
    }
    QDBusMessage select = portalCall(QStringLiteral("SelectDevices"));
    select << QVariant::fromValue(QDBusObjectPath(handle_));
    auto selecting = PortalRequest::send(bus_, std::move(select), devices, timeout_, cancel);
    const PortalOutcome selected = co_await selecting;
    if (!selected || selected->code != 0) co_return end(selected);

    if (sharing) {
        // One monitor without the pointer; the grant for it is the session's, given to SelectDevices.
        QVariantMap sources{{QStringLiteral("types"), monitorSource}, {QStringLiteral("multiple"), false}};
        if (portalProperty(bus_, Portal::screenCastInterface, QStringLiteral("AvailableCursorModes"))
                .toUInt() &
            hiddenCursor)
            sources.insert(QStringLiteral("cursor_mode"), hiddenCursor);
        QDBusMessage choose = screenCastCall(QStringLiteral("SelectSources"));
        choose << QVariant::fromValue(QDBusObjectPath(handle_));
        auto choosing = PortalRequest::send(bus_, std::move(choose), sources, timeout_, cancel);
        const PortalOutcome chosen = co_await choosing;
        if (!chosen || chosen->code != 0) {
            sourcesRefused = true;
            co_return end(chosen);
        }
    }

    QDBusMessage starting = portalCall(QStringLiteral("Start"));
    starting << QVariant::fromValue(QDBusObjectPath(handle_)) << QString(); // no parent window
    auto asking = PortalRequest::send(bus_, std::move(starting), {}, timeout_, cancel);
    const PortalOutcome started = co_await asking;
    if (!started || started->code != 0) {
        qCInfo(kpCapture) << "the input session did not start:"
                          << (started ? QStringLiteral("answer %1").arg(started->code)
                                      : started.error().message());
        // A grant the desktop would not restore was revoked: it is no use another time.
        if (!restoring.isEmpty() && started && started->code == 1) keepGrant({});
        co_return end(started);
    }
    if (!(started->results.value(QStringLiteral("devices")).toUInt() & pointerDevice)) {
        qCInfo(kpCapture) << "the input session started without a pointer";
        co_return end(started);
    }
    // Each start hands out the grant for the next one; the one just used is spent.
    keepGrant(started->results.value(QStringLiteral("restore_token")).toString());
    state_ = State::active;
    if (sharing) openStream(started->results.value(QStringLiteral("streams")));
    co_return true;
}

void RemoteDesktopSession::openStream(const QVariant& streams) {
    if (!streams.canConvert<QDBusArgument>()) return;
    std::optional<std::uint32_t> node;
    QVariantMap properties;
    const QDBusArgument list = streams.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        uint id = 0;
        QVariantMap each;
        list.beginStructure();
        list >> id >> each;
        list.endStructure();
        if (!node) {
            node = id;
            properties = each;
        }
    }
    list.endArray();
    if (!node) return;

    const std::optional<QPoint> position = pairOf(properties.value(QStringLiteral("position")));
    const std::optional<QPoint> size = pairOf(properties.value(QStringLiteral("size")));
    if (position && size) {
        streamBounds_ = QRect(*position, QSize(size->x(), size->y()));
    } else if (QGuiApplication::screens().size() == 1) {
        // A desktop of one monitor shares that one, wherever it says it lies.
        streamBounds_ = QGuiApplication::screens().front()->geometry();
    } else {
        qCInfo(kpCapture) << "the shared screen's place is not known: frames come from screenshots";
        return;
    }

    QDBusMessage remote = screenCastCall(QStringLiteral("OpenPipeWireRemote"));
    remote << QVariant::fromValue(QDBusObjectPath(handle_)) << QVariantMap();
    const QDBusMessage reply = bus_.call(remote, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(kpCapture) << "the portal gave no PipeWire connection:" << reply.errorMessage();
        return;
    }
    const auto descriptor = reply.arguments().front().value<QDBusUnixFileDescriptor>();
    // The message's descriptor closes with it: the stream gets one of its own.
    const int fd = descriptor.isValid() ? fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) return;
    stream_ = ScreenCastStream::open(fd, *node);
    streamOpened_ = ScreenCastStream::Clock::now();
    if (!stream_) qCWarning(kpCapture) << "the screen-cast stream could not be opened";
}

void RemoteDesktopSession::close() {
    stream_.reset();
    streamBounds_ = {};
    if (!handle_.isEmpty()) {
        const QDBusMessage closing = QDBusMessage::createMethodCall(
            Portal::service, handle_, QStringLiteral("org.freedesktop.portal.Session"),
            QStringLiteral("Close"));
        bus_.send(closing);
        handle_.clear();
    }
    state_ = State::closed;
}

void RemoteDesktopSession::notify(const QString& method, const QVariantList& arguments) {
    if (state_ != State::active) return;
    QDBusMessage call = portalCall(method);
    call << QVariant::fromValue(QDBusObjectPath(handle_)) << QVariantMap();
    for (const QVariant& argument : arguments)
        call << argument;
    // Sent without waiting for the reply: the bus keeps them in order.
    bus_.send(call);
}

void RemoteDesktopSession::scrollClicks(int clicks) {
    if (clicks != 0) notify(QStringLiteral("NotifyPointerAxisDiscrete"), {verticalAxis, clicks});
}

void RemoteDesktopSession::scrollPixels(double dy, bool last) {
    if (state_ != State::active) return;
    QDBusMessage call = portalCall(QStringLiteral("NotifyPointerAxis"));
    call << QVariant::fromValue(QDBusObjectPath(handle_)) << QVariantMap{{QStringLiteral("finish"), last}}
         << 0.0 << dy;
    bus_.send(call);
}

void RemoteDesktopSession::movePointer(double dx, double dy) {
    notify(QStringLiteral("NotifyPointerMotion"), {dx, dy});
}

void RemoteDesktopSession::keepGrant(const QString& token) {
    if (grantFile_.isEmpty()) return;
    if (token.isEmpty()) {
        QFile::remove(grantFile_);
        return;
    }
    QDir().mkpath(QFileInfo(grantFile_).absolutePath());
    // The token lets this user's programs start a session without asking: for the user's eyes only.
    QSaveFile file(grantFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(token.toUtf8());
    if (!file.commit()) QFile::remove(grantFile_);
}

} // namespace kp
