#pragma once
// Turns a capture request into an image. Every caller holds the capture service through this interface, so
// tests and other back ends can stand in for the X11 one.

#include "KPCapture/CaptureError.h"
#include "KPCapture/CaptureRequest.h"
#include "KPCapture/CaptureResult.h"
#include "KPPlatform/Task.h"

#include <expected>

namespace kp {

using CaptureOutcome = std::expected<CaptureResult, CaptureError>;

class CaptureService {
public:
    virtual ~CaptureService() = default;
    // Fails only with CaptureError. Main thread; other main-thread work may run while it waits.
    virtual Task<CaptureOutcome> capture(CaptureRequest request) = 0;
};

} // namespace kp
