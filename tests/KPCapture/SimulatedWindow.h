#pragma once
// A scrolled window without an X server: the capture service shows part of a tall page at a scroll
// position, which the scroll driver moves, on a clock that advances only when the controller sleeps.

#include "KPCapture/CaptureService.h"
#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/WindowLocator.h"
#include "KPImaging/GrayConversion.h"
#include "VirtualClock.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace kp::test {

struct SimulatedWindow {
    QImage page;
    int viewport = 300;
    int position = 0;
    // Fixed bars above and below the scrolled content, inside the viewport.
    QImage header;
    QImage footer;
    // Rows the picture is still behind `position`, as while a smooth scroll eases in.
    int lag = 0;
    // A column that stays put at the left beside the scrolled content, its top rows shown.
    QImage leftColumn;

    int contentRows() const { return viewport - header.height() - footer.height(); }
    int maxPosition() const { return page.height() - contentRows(); }
    void moveBy(int rows) { position = std::clamp(position + rows, 0, maxPosition()); }
    QImage view() const {
        const int shown = std::clamp(position - lag, 0, maxPosition());
        if (header.isNull() && footer.isNull() && leftColumn.isNull())
            return page.copy(0, shown, page.width(), viewport);
        QImage view(page.width(), viewport, page.format());
        QPainter painter(&view);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, header);
        painter.drawImage(0, header.height(), page, 0, shown, page.width(), contentRows());
        painter.drawImage(0, header.height(), leftColumn, 0, 0, leftColumn.width(), contentRows());
        painter.drawImage(0, viewport - footer.height(), footer);
        return view;
    }
};

class FakeCaptureService final : public CaptureService {
public:
    explicit FakeCaptureService(SimulatedWindow& window) : window_(window) {}
    Task<CaptureOutcome> capture(CaptureRequest request) override {
        ++captures;
        requests.push_back(request);
        if (beforeCapture) beforeCapture(captures);
        if (failAt && captures == *failAt)
            co_return std::unexpected(CaptureError::captureFailed(QStringLiteral("gone")));
        const PixelScale scale(1.0);
        QImage view = window_.view();
        if (request.grayRows && request.grayRows->serverOrder && grayRows == GrayRowsFill::serverOrder) {
            // As the X11 reader leaves them: B, G, R and a pad byte that is not 255, with every gray row.
            QImage frame(view.size(), QImage::Format_RGB32);
            for (int y = 0; y < view.height(); ++y) {
                const std::uint8_t* in = view.constScanLine(y);
                std::uint8_t* out = frame.scanLine(y);
                for (int x = 0; x < view.width(); ++x) {
                    out[4 * x] = in[4 * x + 2];
                    out[4 * x + 1] = in[4 * x + 1];
                    out[4 * x + 2] = in[4 * x];
                    out[4 * x + 3] = static_cast<std::uint8_t>((x + y) % 2 == 0 ? 0x00 : 0x5a);
                }
            }
            request.grayRows->width = view.width();
            request.grayRows->pixels.resize(static_cast<std::size_t>(view.width()) * view.height());
            GrayConversion::convertRows(*pixelView(view), request.grayRows->pixels.data(), 0, view.height());
            request.grayRows->rows = view.height();
            request.grayRows->frame = std::move(frame);
            co_return CaptureResult(
                RasterImage(QImage(), scale),
                CaptureProvenance(QDateTime(), std::nullopt, scale, {}, std::nullopt, false));
        }
        if (request.grayRows && grayRows != GrayRowsFill::none && grayRows != GrayRowsFill::serverOrder) {
            // As a reader fills them: resized to the frame, the top rows first.
            const auto pixels = pixelView(view);
            const int rows = grayRows == GrayRowsFill::all ? view.height() : view.height() / 2;
            request.grayRows->width = view.width();
            request.grayRows->pixels.resize(static_cast<std::size_t>(view.width()) * view.height());
            GrayConversion::convertRows(*pixels, request.grayRows->pixels.data(), 0, rows);
            request.grayRows->rows = rows;
        }
        co_return CaptureResult(RasterImage(std::move(view), scale),
                                CaptureProvenance(QDateTime(), std::nullopt, scale, {}, std::nullopt, false));
    }
    int captures = 0;
    // How much of the request's gray rows the service fills: all of them, as the X11 reader does, or only
    // the top half, as a read that fell back part-way might, or none, as another back end; or all of them
    // with the frame left in the server's order, as the X11 reader does when asked.
    enum class GrayRowsFill { none, all, topHalf, serverOrder };
    GrayRowsFill grayRows = GrayRowsFill::none;
    std::vector<CaptureRequest> requests;
    std::optional<int> failAt;
    std::function<void(int)> beforeCapture; // with the number of this capture, from 1

private:
    SimulatedWindow& window_;
};

class FakeScrollDriver final : public ScrollDriver {
public:
    explicit FakeScrollDriver(SimulatedWindow& window) : window_(window) {}
    void scroll(std::int64_t deltaY, ScreenPoint, Target target, Granularity, std::int64_t steps,
                double pointsPerClick) override {
        if (deltaY == 0 || steps < 1) return;
        ++gestures;
        const bool hardware = std::holds_alternative<SystemWide>(target);
        targets.push_back(target);
        deltas.push_back(deltaY);
        if (respondsTo && gestures > *respondsTo) return;
        if (hardware ? !acceptsHardware : !acceptsProcess) return;
        const int sign = (deltaY > 0) != backwards ? 1 : -1;
        for (std::int64_t i = 0, n = clicks(deltaY, pointsPerClick); i < n; ++i)
            window_.moveBy(sign * rowsPerClick[clickIndex++ % rowsPerClick.size()]);
        if (afterGesture) afterGesture(gestures);
        if (std::getenv("KP_DEBUG")) std::printf("gesture %d pos %d\n", gestures, window_.position);
    }
    bool canPost() override { return posts; }
    std::optional<ScreenPoint> pointerLocation() override { return pointer; }
    void warpPointer(ScreenPoint to) override {
        pointer = to;
        ++warps;
    }

    bool posts = true;
    bool acceptsProcess = true;
    bool acceptsHardware = true;
    bool backwards = false;                // the wheel moves this page the other way
    std::vector<int> rowsPerClick{60};     // cycled click by click: uneven steps
    std::optional<int> respondsTo;         // the page stops moving after this many gestures
    std::function<void(int)> afterGesture; // with the number of this gesture, from 1
    ScreenPoint pointer{5, 5};
    int gestures = 0;
    int warps = 0;
    std::vector<Target> targets;
    std::vector<std::int64_t> deltas; // as posted

private:
    SimulatedWindow& window_;
    std::size_t clickIndex = 0;
};

class FakeWindowLocator final : public WindowLocator {
public:
    std::optional<Owner> windowOwner(ScreenPoint) override {
        ++lookups;
        return owner;
    }
    std::optional<Owner> owner;
    int lookups = 0;
};

} // namespace kp::test
