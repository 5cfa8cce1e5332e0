#pragma once

#include "KPCapture/CaptureMode.h"
#include "KPCapture/CursorPolicy.h"

namespace kp {

struct CaptureRequest {
    CaptureMode mode;
    CursorPolicy cursor;
};

} // namespace kp
