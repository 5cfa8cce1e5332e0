/*
 * Offers each XCB event to the handlers registered for its type, in the order they were added,
 * until one consumes it.
 */
#include "KPX11/X11EventFilter.h"

#include <QCoreApplication>

#include <vector>

namespace kp {

X11EventFilter::X11EventFilter() {
    if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

X11EventFilter::~X11EventFilter() {
    // The application object may already be gone when the filter is destroyed.
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

X11EventFilter::HandlerID X11EventFilter::addHandler(std::uint8_t responseType, Handler handler) {
    HandlerID id = nextID_++;
    // Masked as in dispatch(), so that 130 and 2 both register for type 2.
    handlers_.emplace(id, Entry{static_cast<std::uint8_t>(responseType & 0x7f), std::move(handler)});
    return id;
}

void X11EventFilter::removeHandler(HandlerID id) {
    handlers_.erase(id);
}

bool X11EventFilter::dispatch(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    // A handler may add or remove handlers while it runs: walk a snapshot of the identifiers.
    std::vector<HandlerID> ids;
    for (const auto& [id, entry] : handlers_) {
        if (entry.responseType == type) ids.push_back(id);
    }
    for (HandlerID id : ids) {
        // Looked up again because an earlier handler may have removed this one.
        auto it = handlers_.find(id);
        if (it == handlers_.end()) continue;
        // Copied so that a handler removing itself does not destroy the function being run.
        Handler handler = it->second.handler;
        if (handler(event)) return true;
    }
    return false;
}

bool X11EventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    return dispatch(*static_cast<const xcb_generic_event_t*>(message));
}

} // namespace kp
