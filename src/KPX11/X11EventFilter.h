#pragma once
// Sees the X events Qt receives before Qt handles them. Components register a handler for the event codes
// they care about (key presses of a hot-key grab, an extension's notify events) instead of each installing
// a filter of their own.

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>

namespace kp {

class X11EventFilter final : public QAbstractNativeEventFilter {
public:
    // A handler returns true when it consumed the event (Qt then does not see it).
    using Handler = std::function<bool(const xcb_generic_event_t&)>;
    using HandlerID = std::uint64_t;

    // Installs itself on the running application; removes itself when destroyed.
    X11EventFilter();
    ~X11EventFilter() override;
    X11EventFilter(const X11EventFilter&) = delete;
    X11EventFilter& operator=(const X11EventFilter&) = delete;

    // `responseType` without the "sent by SendEvent" bit (XCB_KEY_PRESS, first_event + XCB_..._NOTIFY).
    HandlerID addHandler(std::uint8_t responseType, Handler handler);
    void removeHandler(HandlerID id);

    // Delivers one event to the handlers, as the filter does for Qt's events; handy for tests.
    bool dispatch(const xcb_generic_event_t& event);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Entry {
        std::uint8_t responseType;
        Handler handler;
    };
    std::map<HandlerID, Entry> handlers_;
    HandlerID nextID_ = 1;
};

} // namespace kp
