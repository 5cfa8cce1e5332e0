/*
 * Puts bytes on the Wayland clipboard over a connection of its own and hands them to programs that
 * paste. instance() connects once, finds a seat and the manager, and passes them to the
 * constructor, which obtains the device and watches the socket. offer() publishes a source and
 * waits in a roundtrip for the compositor to announce it; afterwards dispatch() turns socket
 * activity into the static callbacks. A paste goes from onSend() through serve() to carryOn(),
 * which writes in pieces. Once usable_ turns false it stays so, and offer() refuses.
 */
#include "KPWayland/DataControlClipboard.h"

#include "KPWayland/DataControlProtocol.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client-protocol.h>
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kp {

namespace P = DataControlProtocol;

// Owns the Wayland objects. The two names stay 0 until the registry announces them, and instance()
// goes on only when both are set.
struct DataControlClipboard::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* device = nullptr;
    uint32_t seatName = 0, managerName = 0;
    std::unique_ptr<QSocketNotifier> events;

    ~Connection() {
        // The notifier goes before the socket it watches, and the proxies before the display they
        // belong to.
        events.reset();
        if (device) wl_proxy_marshal_flags(device, P::deviceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        if (manager) wl_proxy_marshal_flags(manager, P::managerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) {
            // Disconnecting does not send what is still buffered, so the destroy requests are
            // flushed first.
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }
};

// One paste being served: the pipe takes what it can, the rest waits until it can take more.
struct DataControlClipboard::Write {
    int fd = -1;
    // Held per paste, so one under way finishes with its own bytes when offer() or dropSource()
    // changes data_.
    QByteArray data;
    qsizetype written = 0;
    std::unique_ptr<QSocketNotifier> ready;
    ~Write() {
        // Its notifier may be the one whose signal is being handled.
        if (ready) {
            ready->setEnabled(false);
            ready.release()->deleteLater();
        }
        // Closing the pipe is what tells the reader that no more data follows.
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// libwayland has already created the offer's proxy; the selection events destroy it.
void onDataOffer(void*, wl_proxy*, wl_proxy*) {}
void onPrimarySelection(void*, wl_proxy*, wl_proxy* offer) {
    if (offer) wl_proxy_marshal_flags(offer, P::offerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
}

// A reader that closed its end must not end the program with SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    // SIGPIPE is blocked for this thread alone, and only around the write, so the program's own
    // handling of it stays unchanged.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        // The failed write left SIGPIPE pending. It is consumed here without waiting, or it would
        // be delivered as soon as the old mask returns.
        const timespec none{};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // carryOn() decides by errno, which the signal calls may have overwritten.
    errno = error;
    return n;
}

} // namespace

DataControlClipboard* DataControlClipboard::instance() {
    static QPointer<DataControlClipboard> shared;
    static bool tried = false;
    // A call before the application object exists does not use up the single attempt. After a
    // failed attempt, or once the clipboard is deleted, the result stays null.
    if (shared || tried || !QCoreApplication::instance()) return shared;
    tried = true;

    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(nullptr);
    if (!connection->display) return nullptr;
    connection->registry = wl_display_get_registry(connection->display);
    // libwayland keeps the pointer to a listener, not a copy, so the listeners here are static.
    static const wl_registry_listener registryListener{
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
            auto& c = *static_cast<Connection*>(data);
            if (std::strcmp(interface, wl_seat_interface.name) == 0 && c.seatName == 0)
                c.seatName = name;
            else if (std::strcmp(interface, P::managerName) == 0)
                c.managerName = name;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(connection->registry, &registryListener, connection.get());
    // The registry announces the existing globals before the roundtrip ends, so a name still 0
    // means the compositor lacks that interface.
    if (wl_display_roundtrip(connection->display) < 0 || !connection->seatName || !connection->managerName)
        return nullptr;
    connection->seat = static_cast<wl_seat*>(
        wl_registry_bind(connection->registry, connection->seatName, &wl_seat_interface, 1));
    // Bound at version 1, so the messages marked as version 2 in the protocol tables do not come
    // into play.
    connection->manager = static_cast<wl_proxy*>(
        wl_registry_bind(connection->registry, connection->managerName, &P::manager, 1));

    auto* clipboard = new DataControlClipboard(std::move(connection));
    clipboard->setParent(QCoreApplication::instance());
    // The constructor cannot return a failure; it leaves usable_ false when its roundtrip fails or
    // the device reports itself finished.
    if (!clipboard->usable_) {
        delete clipboard;
        return nullptr;
    }
    shared = clipboard;
    return shared;
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {
    Connection& c = *connection_;
    c.device = wl_proxy_marshal_flags(c.manager, P::managerGetDataDevice, &P::device, 1, 0, nullptr, c.seat);
    static const P::DeviceListener listener{onDataOffer, onSelection, onFinished, onPrimarySelection};
    wl_proxy_add_listener(c.device,
                          reinterpret_cast<void (**)(void)>(const_cast<P::DeviceListener*>(&listener)), this);
    // The selection as it stands comes first; what counts is what follows our own.
    if (wl_display_roundtrip(c.display) < 0) usable_ = false;
    c.events = std::make_unique<QSocketNotifier>(wl_display_get_fd(c.display), QSocketNotifier::Read);
    connect(c.events.get(), &QSocketNotifier::activated, this, &DataControlClipboard::dispatch);
}

DataControlClipboard::~DataControlClipboard() {
    writes_.clear();
    // Needs connection_, which still stands here because members are destroyed after this body.
    dropSource();
}

bool DataControlClipboard::offer(const QByteArray& data, const QByteArrayList& mimeTypes) {
    if (!usable_ || mimeTypes.isEmpty()) return false;
    Connection& c = *connection_;
    // The old source is destroyed only after the new one is set, so the clipboard is not emptied
    // in between.
    wl_proxy* previous = source_;
    source_ = wl_proxy_marshal_flags(c.manager, P::managerCreateDataSource, &P::source, 1, 0, nullptr);
    static const P::SourceListener listener{onSend, onCancelled};
    wl_proxy_add_listener(source_,
                          reinterpret_cast<void (**)(void)>(const_cast<P::SourceListener*>(&listener)), this);
    for (const QByteArray& mimeType : mimeTypes)
        wl_proxy_marshal_flags(source_, P::sourceOffer, nullptr, 1, 0, mimeType.constData());
    data_ = data;
    mimeTypes_ = mimeTypes;
    // Reset before the request, so that the selection counted by the constructor or an earlier
    // offer cannot pass for this one.
    selectionsSeen_ = 0;
    wl_proxy_marshal_flags(c.device, P::deviceSetSelection, nullptr, 1, 0, source_);
    if (previous) wl_proxy_marshal_flags(previous, P::sourceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    // The compositor announces the new selection to every clipboard-control client, this one included.
    if (wl_display_roundtrip(c.display) < 0) {
        usable_ = false;
        return false;
    }
    // The roundtrip runs the callbacks: onCancelled() clears source_ if the offer was already
    // displaced, and onSelection() counts the announcement.
    return source_ && selectionsSeen_ > 0;
}

// Runs when the socket is readable, because wl_display_dispatch would otherwise block until events
// arrive.
void DataControlClipboard::dispatch() {
    if (wl_display_dispatch(connection_->display) < 0) {
        // The compositor went away: nothing here can reach it again.
        usable_ = false;
        connection_->events->setEnabled(false);
        return;
    }
    // Callbacks only queue their requests, such as destroying an offer; this sends them.
    wl_display_flush(connection_->display);
}

void DataControlClipboard::onSelection(void* self, wl_proxy*, wl_proxy* offer) {
    // A null offer means the clipboard is empty, which does not confirm anything of ours.
    if (!offer) return;
    wl_proxy_marshal_flags(offer, P::offerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    ++static_cast<DataControlClipboard*>(self)->selectionsSeen_;
}

void DataControlClipboard::onFinished(void* self, wl_proxy*) {
    static_cast<DataControlClipboard*>(self)->usable_ = false;
}

void DataControlClipboard::onSend(void* self, wl_proxy* source, const char* mimeType, int32_t fd) {
    auto& clipboard = *static_cast<DataControlClipboard*>(self);
    // The descriptor is ours to close, also when refusing. A null source_ after dropSource()
    // matches no request, so the stale mimeTypes_ does no harm.
    if (source != clipboard.source_ || !clipboard.mimeTypes_.contains(QByteArray(mimeType))) {
        ::close(fd);
        return;
    }
    clipboard.serve(clipboard.data_, fd);
}

void DataControlClipboard::onCancelled(void* self, wl_proxy* source) {
    auto& clipboard = *static_cast<DataControlClipboard*>(self);
    if (source == clipboard.source_) clipboard.dropSource();
}

void DataControlClipboard::dropSource() {
    if (source_) wl_proxy_marshal_flags(source_, P::sourceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    source_ = nullptr;
    data_.clear();
    // Flushed at once, since a dispatch that would send it may not follow, as in the destructor.
    if (connection_->display) wl_display_flush(connection_->display);
}

void DataControlClipboard::serve(const QByteArray& data, int fd) {
    // Without O_NONBLOCK a slow reader would stall this thread once the pipe is full.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto write = std::make_unique<Write>();
    write->fd = fd;
    write->data = data;
    write->ready = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    Write& w = *write;
    // Stored before the first write, because carryOn() ends a paste by erasing it from writes_.
    // The reference w survives growth of the vector, which holds pointers.
    writes_.push_back(std::move(write));
    connect(w.ready.get(), &QSocketNotifier::activated, this, [this, &w] { carryOn(w); });
    carryOn(w);
}

// Writes until the pipe is full or the data ends. With 100000 bytes and a pipe that takes 65536,
// written becomes 65536 and the next activation sends the remaining 34464.
void DataControlClipboard::carryOn(Write& write) {
    while (write.written < write.data.size()) {
        const ssize_t n = writeWithoutSigpipe(write.fd, write.data.constData() + write.written,
                                              size_t(write.data.size() - write.written));
        if (n > 0) {
            write.written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return; // the notifier says when the pipe takes more
        break;                                // the reader went away
    }
    // Destroys the Write and closes its pipe, after success and failure alike; callers must not
    // touch the reference afterwards.
    std::erase_if(writes_, [&](const std::unique_ptr<Write>& w) { return w.get() == &write; });
}

} // namespace kp
