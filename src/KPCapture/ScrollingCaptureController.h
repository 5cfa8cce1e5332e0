#pragma once
// One scrolling (long) capture of a screen area. Automatic mode finds out how the window under the area
// scrolls, then scrolls it step by step, waits for each picture to settle and stitches the frames; manual
// mode watches while the user scrolls. Afterwards the stitched pixels come out as one image or a PNG file.

#include "KPCapture/CaptureService.h"
#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureError.h"
#include "KPCapture/WindowLocator.h"
#include "KPGeometry/ScreenRect.h"
#include "KPImaging/RasterImage.h"
#include "KPPlatform/Task.h"
#include "KPStitch/GrayFrame.h"
#include "KPStitch/ScrollCorrelator.h"
#include "KPStitch/StitchSession.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kp {

// The monotonic clock the controller waits on; tests put a virtual one in its place.
class ScrollingCaptureClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ScrollingCaptureClock() = default;
    virtual TimePoint now() = 0;
    // False when the token was cancelled first.
    virtual Task<bool> sleepUntil(TimePoint deadline, CancellationToken token) = 0;

    static ScrollingCaptureClock& steady();
};

class ScrollingCaptureController final {
public:
    using Duration = std::chrono::nanoseconds;

    struct Options {
        // Automatic mode: scroll steps after the first frame, at least 2; manual mode: frames, the first
        // included.
        std::int64_t maximumFrames = 120;
        double overlapFraction = 0.3;
        Duration settleTimeout = std::chrono::milliseconds(1500);
        Duration settleInterval = std::chrono::milliseconds(50);
        std::int64_t settleConfirmations = 2;
        Duration manualPollInterval = std::chrono::milliseconds(120);
        Duration manualIdleTimeout = std::chrono::seconds(4);
        Duration manualStartTimeout = std::chrono::seconds(30);
        // Automatic mode: how far each step scrolls, from 1 (cautious) over 2 (`overlapFraction`) to 5,
        // the largest step whose frames still overlap as far as the stitcher needs.
        std::int64_t scrollSpeed = 2;
        // The posted wheel direction swapped, for applications that invert it.
        bool reverseScrollDirection = false;
        // The tallest result in pixels; the capture stops there and keeps what it has.
        std::optional<std::int64_t> maximumHeight;
    };

    static constexpr std::int64_t slowestSpeed = 1;
    static constexpr std::int64_t fastestSpeed = 5;
    // Rows beyond the fixed bands that consecutive frames keep in common at the least: what the stitcher
    // needs to line them up, with some to spare.
    static constexpr std::int64_t leastOverlapRows = 64;

    // The step in points for an area `height` points high whose frames have `frameRows` rows at `scale`,
    // `fixedRows` of them in fixed bands.
    [[nodiscard]] static std::int64_t stepFor(const Options& options, double height, std::int64_t frameRows,
                                              double scale, std::int64_t fixedRows);

    struct Progress {
        std::int64_t frames = 0; // frames so far, the first included
        std::int64_t rows = 0;   // stitched rows so far
        bool operator==(const Progress&) const = default;
    };

    // One way of posting scroll input.
    struct Method {
        struct ToProcess {
            std::uint32_t pid = 0;
            bool operator==(const ToProcess&) const = default;
        };
        struct Hardware {
            bool operator==(const Hardware&) const = default;
        };
        using Delivery = std::variant<ToProcess, Hardware>;

        Delivery delivery;
        ScrollDriver::Granularity granularity = ScrollDriver::Granularity::lines;

        // "posted to pid 812 (lines)", "hardware (lines)"
        [[nodiscard]] std::string name() const;
        bool operator==(const Method&) const = default;
    };

    using Outcome = std::expected<StitchResult, ScrollingCaptureError>;
    using ProgressCallback = std::function<void(Progress)>;
    using TraceCallback = std::function<void(const std::string&)>;

    // The scroll driver and window locator are the desktop's; the application picks them.
    ScrollingCaptureController(CaptureService& captureService, ScrollDriver& driver, WindowLocator& locator,
                               ScrollingCaptureClock& clock = ScrollingCaptureClock::steady());
    ~ScrollingCaptureController();
    ScrollingCaptureController(const ScrollingCaptureController&) = delete;
    ScrollingCaptureController& operator=(const ScrollingCaptureController&) = delete;

    // Automatic mode. One run at a time; the area is in global screen points, y downward.
    Task<Outcome> capture(ScreenRect area, Options options, ProgressCallback onProgress = {});
    // Manual mode: the user scrolls; `shouldStop` is asked between polls.
    Task<Outcome> captureManually(ScreenRect area, Options options, std::function<bool()> shouldStop,
                                  ProgressCallback onProgress = {});

    // Ends an automatic run after the frame in hand and returns what was stitched so far.
    void stop() { stopRequested_ = true; }
    // Ends the running capture at its next wait with `cancelled`; the pointer is still put back.
    void cancel();

    // The latest run's stitched rows; none without a session, without rows or above 65,535 rows.
    [[nodiscard]] std::optional<RasterImage> finishedImage();
    // Streams the latest run's rows into a PNG file, at any height.
    [[nodiscard]] std::expected<void, ScrollingCaptureError> writePNG(const std::filesystem::path& path);

    void setTrace(TraceCallback trace) { trace_ = std::move(trace); }
    [[nodiscard]] bool movedBackwardsOnly() const { return movedBackwardsOnly_; }
    // How far one wheel click moved the page in the latest probe, in points; the default before one.
    [[nodiscard]] double pointsPerClick() const { return pointsPerClick_; }
    [[nodiscard]] const StitchSession* session() const { return session_.get(); }

    // The same picture: no movement, only noise or a blink. Anything that watches a page for movement asks
    // this, so that short lines moving in a wide area count wherever they are looked at.
    [[nodiscard]] static bool samePicture(const GrayFrame& a, const GrayFrame& b);

private:
    struct Probe {
        ScreenRect area;
        ScreenPoint center;
        std::optional<WindowLocator::Owner> owner;
        std::int64_t step = 0;
    };
    struct WorkingScroll {
        Method method;
        std::int64_t direction = 1;
        PixelScale scale; // of the frames the probe compared
    };
    // A picture of the area with its gray frame (none when the image has no pixels to read): what the
    // settle loops compare, and what the session is handed without converting the frame again. The frame
    // is RGBA, or in the server's own order where the reader left it so (CaptureGrayRows::serverOrder):
    // it is only compared and stitched, never shown.
    struct Shot {
        QImage frame;
        PixelScale scale;
        std::optional<GrayFrame> gray;
    };
    struct DirectionVerdict {
        bool forward = false;
        bool confident = false;
        std::int64_t offset = 0; // image rows the page was seen to move on the pixels; 0 when unconfirmed
        StickyBands fixed;       // rows that stayed put at the top and bottom
        bool linedUp = false;    // some offset, or flat rows at least, agreed on the pixels either way
    };
    template <class T> using Result = std::expected<T, ScrollingCaptureError>;

    // Gray frames this close count as the same picture: a caret blink or antialiasing noise is not movement.
    static constexpr double stillTolerance = 1.0;
    // ... as long as no single row differs more than this on average: a row that moved does (a caret in
    // an area 60 pixels wide does not).
    static constexpr double stillRowTolerance = 12.0;
    // ... nor by more than this in every span of columns alike: a faint line in a flat stretch that moved
    // by a row, the last rows of an eased scroll, which is all that shows of it there.
    static constexpr double faintRowLevel = 2.0;
    // ... and as long as rows that differ by more than that in some span of columns lie in fewer places than
    // this: the lines of a page that moved do.
    static constexpr std::int64_t movedPlaces = 3;
    // Largest mean gray difference per pixel of an offset that counts as lined up, in the probe and the
    // session alike.
    static constexpr double verifyTolerance = 6.0;
    // Areas lower than this leave too little overlap between frames to line them up.
    static constexpr double minimumAreaHeight = 200.0;
    // Steps in a row that may show the same blank picture before the page counts as ended.
    static constexpr std::int64_t blankSteps = 12;

    Task<Outcome> runAutomatic(ScreenRect area, Options options, ProgressCallback onProgress);
    Task<Outcome> runManually(ScreenRect area, Options options, std::function<bool()> shouldStop,
                              ProgressCallback onProgress);
    void restorePointer();
    void beginRun();
    // Rows stitched so far for a progress report.
    [[nodiscard]] std::int64_t progressRows() const;

    // Capturing and waiting.
    Task<Result<CaptureResult>> grab(ScreenRect area);
    // A shot whose gray rows are converted as the screen reader hands over its bands, into a buffer of
    // an earlier shot.
    Task<Result<Shot>> grabShot(ScreenRect area);
    // Gives a shot's gray buffer back for the next shots.
    void recycle(std::optional<GrayFrame>& gray);
    void recycle(std::vector<std::uint8_t> pixels);
    void recycle(std::optional<Shot>& shot);
    Task<Result<void>> pause(Duration duration);
    Task<Result<Shot>> waitUntilStill(ScreenRect area, const Options& options);
    // `reference` is the picture a change is measured from; with none, any settled picture counts as one.
    Task<Result<std::optional<Shot>>> waitForSettledChange(ScreenRect area, const GrayFrame* reference,
                                                           const Options& options);
    // Nothing between the fixed bands that could show the page moving: a blank stretch of it.
    [[nodiscard]] bool showsNothing(const GrayFrame& gray) const;
    Result<void> startSession(const QImage& first, PixelScale scale, std::optional<std::int64_t> expectedStep,
                              const Options& options);

    // Finding how the window scrolls.
    Task<Result<std::optional<WorkingScroll>>> findWorkingScroll(const Probe& probe, const Options& options);
    Task<void> scroll(const Method& method, std::int64_t deltaY, ScreenPoint at);
    // Posts the wheel clicks that undo every click the run posted and did not take back itself.
    Task<void> rewind();
    // Takes the clicks of a gesture that did not move the page out of those to undo.
    void forgetUnmoved(const Method& method, std::int64_t deltaY);
    DirectionVerdict classify(const Shot& before, const Shot& after, const std::string& label);
    [[nodiscard]] static std::string describe(const std::optional<ScrollAlignment>& alignment);
    [[nodiscard]] static double rank(const std::optional<ScrollAlignment>& alignment);
    void trace(const std::string& line) const {
        if (trace_) trace_(line);
    }

    CaptureService& captureService_;
    ScrollDriver& driver_;
    WindowLocator& locator_;
    ScrollingCaptureClock& clock_;
    std::unique_ptr<StitchSession> session_;
    std::optional<ScreenPoint> cursorToRestore_;
    bool movedBackwardsOnly_ = false; // the latest probe saw the page line up only moving back
    bool movedUnmatched_ = false;     // ... saw it move, but could not tell which way
    double pointsPerClick_ = ScrollDriver::defaultPointsPerClick;
    TraceCallback trace_;
    CancellationSource cancellation_;
    bool stopRequested_ = false;
    bool reversed_ = false;  // the run's wheel direction is swapped
    StickyBands probeBands_; // fixed rows the probe saw
    // Wheel clicks the run posted and has not taken back, per way of posting them, with the point they
    // went to: a run that fails leaves the page where it found it.
    struct Unwound {
        Method method;
        ScreenPoint at;
        std::int64_t clicks = 0; // towards the user (button 5) positive
    };
    std::vector<Unwound> unwound_;
    // Gray buffers of shots no longer needed: a frame-sized allocation is fresh memory the kernel has to
    // fault in and zero, which at 4K costs more than converting the frame.
    std::vector<std::vector<std::uint8_t>> spareGray_;
};

} // namespace kp
