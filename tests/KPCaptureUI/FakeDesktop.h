#pragma once
// A capture service and a screen list that stand in for the desktop: each display's picture is given by the
// test, and every request is recorded.

#include "KPCapture/CaptureService.h"
#include "KPCapture/DesktopScreens.h"
#include "KPX11/DesktopBridge.h"

#include <map>
#include <vector>

namespace kp::test {

class FakeCaptureService final : public CaptureService {
public:
    std::map<std::uint32_t, RasterImage> pictures;
    std::optional<CaptureError> failure;
    std::vector<CaptureRequest> requests;

    Task<CaptureOutcome> capture(CaptureRequest request) override {
        requests.push_back(request);
        if (failure) co_return std::unexpected(*failure);
        const auto id = std::get<FullscreenCapture>(request.mode).displayID.value_or(0);
        const auto picture = pictures.find(id);
        if (picture == pictures.end()) co_return std::unexpected(CaptureError::displayNotFound(id));
        co_return CaptureResult(picture->second,
                                CaptureProvenance(QDateTime::currentDateTimeUtc(), std::nullopt,
                                                  picture->second.pixelScale(), {}, id, false));
    }
};

class FakeScreens final : public DesktopScreens {
public:
    std::vector<ScreenInfo> screens;
    // Displays that have no window-system screen any more.
    std::vector<std::uint32_t> gone;
    // Where the pointer is, globally; none when it cannot be read.
    std::optional<QPointF> pointer;

    DisplayTopology currentTopology() override { return DesktopBridge::topology(screens); }
    std::optional<OverlayScreen> screen(const DisplaySnapshot& display) override {
        if (std::ranges::find(gone, display.displayID()) != gone.end()) return std::nullopt;
        for (const auto& s : screens) {
            if (s.displayID == display.displayID()) return OverlayScreen{nullptr, s.geometry.toRect()};
        }
        return std::nullopt;
    }
    std::optional<QPointF> pointerPosition() override { return pointer; }
};

} // namespace kp::test
