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
    // Area and display captures only: filled with the shot's gray rows as they are read, where the service
    // can; the caller owns it and keeps it until the capture is done.
    CaptureGrayRows* grayRows = nullptr;
};

} // namespace kp
