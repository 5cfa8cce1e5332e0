/*
 * Answers permission questions by trying the display server itself, afresh on each call, so no
 * result is remembered.
 */
#include "KPX11/X11PermissionProbe.h"

#include "KPX11/X11Session.h"

#include <xcb/xtest.h>

namespace kp {

bool X11PermissionProbe::readsRootWindow() {
    auto session = X11Session::fromApplication();
    if (!session) return false;
    auto* c = session->connection();
    // Four pixels in the corner are enough, with all planes asked for. An error reply or an empty
    // image both count as no access.
    auto reply = fetchReply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session->root(), 0, 0, 2, 2, ~0u),
                            xcb_get_image_reply);
    return reply && xcb_get_image_data_length(reply->get()) > 0;
}

Task<bool> X11PermissionProbe::captureProbe() {
    co_return readsRootWindow();
}

bool X11PermissionProbe::hasDisplayServerAccess() {
    return X11Session::fromApplication().has_value();
}

bool X11PermissionProbe::requestScreenCapture() {
    return readsRootWindow();
}

// The prompt flag has no effect on the answer.
bool X11PermissionProbe::isAccessibilityTrusted(bool) {
    auto session = X11Session::fromApplication();
    return session && session->hasExtension(&xcb_test_id);
}

} // namespace kp
