#pragma once

#include "KPCapture/CaptureMode.h"
#include "KPCapture/CursorPolicy.h"
#include "KPCapture/WindowBackdrop.h"

namespace kp {

struct CaptureRequest {
    CaptureMode mode;
    CursorPolicy cursor;
    // Window captures only.
    WindowBackdrop backdrop = {};
};

} // namespace kp
