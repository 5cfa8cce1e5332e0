#pragma once

#include "KPCapture/CaptureMode.h"
#include "KPCapture/CaptureRows.h"
#include "KPCapture/CursorPolicy.h"
#include "KPCapture/WindowBackdrop.h"

namespace kp {

struct CaptureRequest {
    CaptureMode mode;
    CursorPolicy cursor;
    // Window captures only.
    WindowBackdrop backdrop = {};
    // Area and display captures only: sees the shot's rows as they are read.
    CaptureRowsObserver onRows = {};
};

} // namespace kp
