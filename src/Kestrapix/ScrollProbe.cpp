#include "Kestrapix/ScrollProbe.h"

#include "KPCapture/ScrollDriver.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPCapture/WindowLocator.h"
#include "KPGeometry/GeometricScalar.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "KPStitch/GrayFrame.h"
#include "KPStitch/OffsetSearch.h"
#include "KPStitch/RowActivity.h"
#include "KPStitch/RowDescriptors.h"
#include "KPStitch/ScrollCorrelator.h"
#include "KPStitch/StickyBandDetector.h"
#include "KPX11/X11CaptureService.h"
#include "KPX11/X11ScrollDriver.h"
#include "KPX11/X11WindowLocator.h"
#include "Kestrapix/Diagnostics.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace kp::ScrollProbe {
namespace {

using namespace std::chrono_literals;
using Lines = QStringList;

// Every test scroll is one gesture of six steps, as a short flick of the wheel.
constexpr std::int64_t gestureSteps = 6;

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A double in its plain decimal form, always with a fraction: "40.0", "80.5".
QString decimal(double value) {
    std::string out = detail::shortestText(value);
    if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
    return QString::fromStdString(out);
}

QString alignmentText(const ScrollAlignment& alignment) {
    return QStringLiteral("%1 px, ").arg(alignment.offset) +
           text(ScrollAlignment::rawValue(alignment.confidence)) +
           QString::fromStdString(fmt::format(", score {:.3f}", alignment.score));
}

struct Frame {
    GrayFrame gray;
    PixelScale scale;
};

// One capture of the region as a gray frame; none when the capture or the frame fails.
Task<std::optional<Frame>> grab(CaptureService& service, ScreenRect region) {
    const CaptureOutcome shot =
        co_await service.capture(CaptureRequest{AreaCapture{region}, CursorPolicy::exclude});
    if (!shot) co_return std::nullopt;
    auto gray = GrayFrame::from(shot->image());
    if (!gray) co_return std::nullopt;
    co_return Frame{std::move(*gray), shot->image().pixelScale()};
}

// The region once the page has come to rest after a test scroll: at the earliest after 0.7 s, then as soon
// as three captures a short while apart show the same picture, or after 3 s more. A smoothly scrolling
// page may still be on its way after the first wait, and a figure read then is not where the page went.
Task<std::optional<Frame>> grabSettled(CaptureService& service, ScreenRect region) {
    constexpr auto interval = 100ms;
    constexpr int mostTries = 30;
    constexpr int confirmations = 2; // the end of an easing moves a row in longer than one interval
    (void)co_await sleepFor(700ms);
    std::optional<Frame> latest = co_await grab(service, region);
    int still = 0;
    for (int tries = 0; latest && tries < mostTries && still < confirmations; ++tries) {
        (void)co_await sleepFor(interval);
        std::optional<Frame> next = co_await grab(service, region);
        if (!next) co_return latest;
        still = ScrollingCaptureController::samePicture(next->gray, latest->gray) ? still + 1 : 0;
        latest = std::move(next);
    }
    co_return latest;
}

// Two frames as they show how far the page moved: without the rows that stayed put at the top and bottom
// of both (a page's fixed header or footer), and between the columns that stayed put at their sides (a
// fixed sidebar). Compared at an offset, those would reject the right one.
struct MovingPart {
    StickyBands fixed;
    GrayFrame from, to;
};

MovingPart movingPart(const GrayFrame& a, const GrayFrame& b) {
    const auto [bands, columns] = StickyBandDetector::detectFixed(a, b);
    if (columns.isEmpty()) return {bands, a, b};
    return {bands, a.columns(columns.left, a.width() - columns.right),
            b.columns(columns.left, b.width() - columns.right)};
}

struct Desktop {
    X11CaptureService service;
    X11ScrollDriver driver;
    X11WindowLocator locator;
};

void post(Desktop& desktop, std::int64_t deltaY, ScreenPoint at, ScrollDriver::Target target) {
    desktop.driver.scroll(deltaY, at, target, ScrollDriver::Granularity::pixels, gestureSteps,
                          ScrollDriver::defaultPointsPerClick);
}

// X11 delivers input through XTEST to whatever lies under the pointer: the pointer goes to the point for
// such events, and back where it was when the guard goes.
class PointerGuard final {
public:
    explicit PointerGuard(ScrollDriver& driver) : driver_(driver) {}
    ~PointerGuard() {
        if (saved_) driver_.warpPointer(*saved_);
    }
    PointerGuard(const PointerGuard&) = delete;
    PointerGuard& operator=(const PointerGuard&) = delete;

    void postSystemWide(std::int64_t deltaY, ScreenPoint at) {
        if (!moved_) {
            saved_ = driver_.pointerLocation();
            moved_ = true;
        }
        driver_.warpPointer(at);
        driver_.scroll(deltaY, at, ScrollDriver::SystemWide{}, ScrollDriver::Granularity::pixels,
                       gestureSteps, ScrollDriver::defaultPointsPerClick);
    }

private:
    ScrollDriver& driver_;
    bool moved_ = false;
    std::optional<ScreenPoint> saved_;
};

// How far the page moved between `first` and `moved`, read on the pixels and never from the correlator's
// reading alone. One wheel click is measured on its own as well, from the place the page started: a
// gesture that moved the page farther than the region shows leaves nothing in common to measure, and on a
// list of look-alike rows the gesture's figure must be its clicks times one click. The page ends where it
// started.
Task<Lines> figureOut(Desktop& desktop, ScreenRect region, const GrayFrame& first, const GrayFrame& moved,
                      std::int64_t delta, std::function<void(std::int64_t)> post, QString lead) {
    Lines lines;
    const std::int64_t sign = delta < 0 ? -1 : 1;
    const auto click = static_cast<std::int64_t>(ScrollDriver::defaultPointsPerClick) * sign;
    post(-delta);
    const std::optional<Frame> base = co_await grabSettled(desktop.service, region);
    post(click);
    const std::optional<Frame> clicked = co_await grabSettled(desktop.service, region);
    post(-click);
    const std::optional<std::int64_t> perClick =
        base && clicked ? pixelMovement(base->gray, clicked->gray) : std::nullopt;
    lines << (perClick ? QStringLiteral("  one wheel click moved %1 px").arg(std::abs(*perClick))
                       : QStringLiteral("  one wheel click: no distance shown"));

    const std::int64_t clicks = ScrollDriver::clicks(std::abs(delta), ScrollDriver::defaultPointsPerClick);
    const std::optional<std::int64_t> expected = perClick ? std::optional(*perClick * clicks) : std::nullopt;
    // A gesture that went farther than the region shows has no overlap to read: whatever lines up then is
    // one look-alike stretch of the page over another, not the distance.
    const bool beyond = expected && std::abs(*expected) + OffsetSearch::minimumOverlap > first.height();
    std::optional<std::int64_t> figure;
    if (expected && !beyond && agrees(first, moved, *expected))
        figure = expected;
    else if (!beyond)
        figure = pixelMovement(first, moved);
    const auto way = [](std::int64_t offset) {
        return offset > 0 ? QStringLiteral("forward") : QStringLiteral("back");
    };
    if (figure)
        lines << lead + QStringLiteral("measured %1 px %2, confidence high")
                            .arg(std::abs(*figure))
                            .arg(way(*figure));
    else if (beyond)
        lines << lead + QStringLiteral("about %1 px %2 (%3 clicks of %4 px), farther than the region shows")
                            .arg(std::abs(*expected))
                            .arg(way(*expected))
                            .arg(clicks)
                            .arg(std::abs(*perClick));
    else
        lines << QStringLiteral("  the image changed but no offset could be measured");
    co_return lines;
}

Task<Lines> captureAndScroll(ScreenRect region, const Target& target, Desktop& desktop) {
    Lines lines;
    const ScreenPoint center = region.center();
    PointerGuard pointer(desktop.driver);
    // The title names the application on X11; whatever it says is only ever shown.
    if (const auto owner = desktop.locator.windowOwner(center))
        lines
            << QStringLiteral("Window under the region centre: %1 (pid %2)").arg(owner->name).arg(owner->pid);
    else
        lines << QStringLiteral("Window under the region centre: none \u2014 nothing to scroll");

    const std::optional<Frame> first = co_await grab(desktop.service, region);
    if (!first) {
        lines << QStringLiteral("Could not capture the region \u2014 check that the X server lets Kestrapix "
                                "read the screen.");
        co_return lines;
    }
    lines << QStringLiteral("Captured %1\u00D7%2 at ").arg(first->gray.width()).arg(first->gray.height()) +
                 text(first->scale.description())
          << QString();

    const std::int64_t amount = scrollAmount(region);
    const ScrollDriver::ToProcess toProcess{static_cast<std::uint32_t>(target.pid)};
    // On X11 wheel button 5 moves a page down (forward), button 4 up.
    struct Direction {
        const char* label;
        std::int64_t delta;
    };
    const Direction directions[] = {{"downward (button 5)", amount}, {"upward (button 4)", -amount}};
    for (const Direction& direction : directions) {
        lines << QStringLiteral("Posting %1, %2 pt, to pid %3")
                     .arg(QString::fromLatin1(direction.label))
                     .arg(std::abs(direction.delta))
                     .arg(target.pid);
        post(desktop, direction.delta, center, toProcess);
        const std::optional<Frame> moved = co_await grabSettled(desktop.service, region);
        if (!moved) {
            lines << QStringLiteral("  second capture failed");
            continue;
        }
        if (ScrollingCaptureController::samePicture(moved->gray, first->gray)) {
            lines << QStringLiteral("  the page did not move");
            pointer.postSystemWide(direction.delta, center);
            const std::optional<Frame> viaServer = co_await grabSettled(desktop.service, region);
            if (!viaServer || ScrollingCaptureController::samePicture(viaServer->gray, first->gray)) {
                lines << QStringLiteral("  no movement from the XTEST extension either");
                continue;
            }
            lines << QStringLiteral("  MOVED via the XTEST extension, but not when sent to the process");
            lines << measure(first->gray, viaServer->gray, std::abs(direction.delta));
            lines << co_await figureOut(
                desktop, region, first->gray, viaServer->gray, direction.delta,
                [&pointer, center](std::int64_t delta) { pointer.postSystemWide(delta, center); },
                QStringLiteral("  "));
            co_return lines;
        }
        lines << co_await figureOut(
            desktop, region, first->gray, moved->gray, direction.delta,
            [&desktop, center, toProcess](std::int64_t delta) { post(desktop, delta, center, toProcess); },
            QStringLiteral("  MOVED \u2014 "));
        co_return lines;
    }
    co_return lines;
}

Task<Lines> rewindToTop(ScreenRect region, Desktop& desktop) {
    const std::optional<ScreenPoint> pointer = desktop.driver.pointerLocation();
    const ScreenPoint center = region.center();
    desktop.driver.warpPointer(center);
    for (int i = 0; i < 12; ++i) {
        post(desktop, -600, center, ScrollDriver::SystemWide{});
        (void)co_await sleepFor(90ms);
    }
    (void)co_await sleepFor(400ms);
    if (pointer) desktop.driver.warpPointer(*pointer);
    co_return Lines{QStringLiteral("Rewound the target towards the start of its content.")};
}

Task<Lines> fullCapture(ScreenRect region, Desktop& desktop) {
    ScrollingCaptureController controller(desktop.service, desktop.driver, desktop.locator);
    // The trace comes first in the report, the progress after it, though the two arrive interleaved.
    Lines trace, results;
    controller.setTrace(
        [&trace](const std::string& line) { trace << QStringLiteral("  ") + QString::fromStdString(line); });
    ScrollingCaptureController::Options options;
    options.maximumFrames = 6;
    const auto outcome = co_await controller.capture(region, options, [&results](auto progress) {
        results << QStringLiteral("  frame %1 \u00B7 %2 px").arg(progress.frames).arg(progress.rows);
    });
    if (outcome) {
        results
            << QStringLiteral("  RESULT: %1 frames, %2 px tall").arg(outcome->frameCount).arg(outcome->rows);
        QStringList offsets;
        for (const std::int64_t offset : outcome->offsets)
            offsets << QString::number(offset);
        results << QStringLiteral("  offsets: [") + offsets.join(QStringLiteral(", ")) + u']';
        const StickyBands& sticky = outcome->stickyBands;
        if (sticky.top > 0 || sticky.bottom > 0)
            results << QStringLiteral("  sticky: top %1, bottom %2").arg(sticky.top).arg(sticky.bottom);
        for (const std::string& warning : outcome->warnings)
            results << QStringLiteral("  warning: ") + QString::fromStdString(warning);
    } else {
        results << QStringLiteral("  FAILED: ") + outcome.error().message();
    }
    co_return Lines{QStringLiteral("Full capture run:")} + trace + results;
}

Task<Lines> probe(const QStringList& arguments) {
    Desktop desktop;
    const bool trusted = desktop.driver.canPost();
    Lines lines{QStringLiteral("XTEST extension present: ") +
                (trusted ? QStringLiteral("true") : QStringLiteral("false"))};
    if (!trusted) {
        lines << QString() << QStringLiteral("  Stop. Without this, no scroll event can be delivered.")
              << QStringLiteral("  Start the X server with the XTEST extension to probe ") +
                     ApplicationIdentity::applicationPath();
        co_return lines;
    }
    const std::optional<QString> name = requestedName(arguments);
    if (name) lines << QStringLiteral("Requested target: ") + *name;
    const auto target = frontmostScrollable(desktopWindows(), name, static_cast<std::uint32_t>(getpid()));
    if (!target) {
        lines << QStringLiteral("No other application's window found to scroll.");
        co_return lines;
    }
    const ScreenRect& b = target->bounds;
    lines << QStringLiteral("Target: %1 (pid %2)").arg(target->owner).arg(target->pid)
          << QStringLiteral("Bounds: (%1, %2, %3, %4)")
                 .arg(decimal(b.minX().value), decimal(b.minY().value), decimal(b.width().value),
                      decimal(b.height().value))
          << QString();
    const ScreenRect region = probeRegion(target->bounds);
    if (region.height().value < 200) {
        lines << QStringLiteral("The window is too short to scroll meaningfully.");
        co_return lines;
    }
    lines << co_await captureAndScroll(region, *target, desktop);
    lines << QString() << co_await rewindToTop(region, desktop);
    lines << QString() << co_await fullCapture(region, desktop);
    co_return lines;
}

} // namespace

std::optional<Target> frontmostScrollable(const std::vector<Window>& frontToBack,
                                          const std::optional<QString>& named, std::uint32_t ownPID) {
    for (const Window& window : frontToBack) {
        if (!window.isOrdinary || !window.pid || *window.pid == ownPID || window.ownerNames.isEmpty() ||
            !window.bounds)
            continue;
        if (!(window.bounds->height().value > 300 && window.bounds->width().value > 300)) continue;
        if (named && !window.ownerNames.contains(*named, Qt::CaseInsensitive)) continue;
        return Target{window.ownerNames.front(), static_cast<std::int32_t>(*window.pid), *window.bounds};
    }
    return std::nullopt;
}

std::optional<QString> requestedName(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--scroll-probe"));
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    const QString& next = arguments[at + 1];
    if (next.isEmpty() || next.startsWith(u'-')) return std::nullopt;
    return next;
}

ScreenRect probeRegion(const ScreenRect& bounds) {
    return ScreenRect(bounds.minX() + LogicalPt(4), bounds.minY() + LogicalPt(60),
                      bounds.width() - LogicalPt(24), bounds.height() - LogicalPt(120));
}

std::int64_t scrollAmount(const ScreenRect& region) {
    return static_cast<std::int64_t>(region.height().value * 0.7);
}

std::optional<std::int64_t> pixelMovement(const GrayFrame& from, const GrayFrame& to) {
    // The correlator's best block may be a flat one that fits one row away; the figure reported is the
    // one the pixels confirm on rows that change. A page that moved back gives a negative figure.
    const MovingPart part = movingPart(from, to);
    if (const auto forward =
            OffsetSearch::movement(part.from, part.to, leastMeasuredMovement, measureTolerance, part.fixed))
        return *forward;
    if (const auto backward =
            OffsetSearch::movement(part.to, part.from, leastMeasuredMovement, measureTolerance, part.fixed))
        return -*backward;
    return std::nullopt;
}

QStringList measure(const GrayFrame& from, const GrayFrame& to, std::int64_t commanded) {
    const RowDescriptors before(from, 32), after(to, 32);
    CorrelationOptions options;
    options.maximumOffset = to.height() - 64;
    const auto forward = ScrollCorrelator::align(before, after, options);
    const auto backward = ScrollCorrelator::align(after, before, options);
    const auto moved = pixelMovement(from, to);
    // The correlator's readings are shown for what they are: a figure the pixels do not bear out is marked,
    // so that nobody takes it for the page's movement.
    const auto reading = [&](const ScrollAlignment& alignment, bool isForward) {
        const bool borneOut = moved && alignment.offset == std::abs(*moved) && (*moved > 0) == isForward;
        return alignmentText(alignment) +
               (borneOut ? QString() : QStringLiteral(" (not borne out by the pixels)"));
    };
    QStringList lines{QStringLiteral("  commanded %1 pt").arg(commanded)};
    if (forward) lines << QStringLiteral("  forward:  ") + reading(*forward, true);
    if (backward) lines << QStringLiteral("  backward: ") + reading(*backward, false);
    lines << (moved ? QStringLiteral("  on the pixels: %1 px").arg(*moved)
                    : QStringLiteral("  on the pixels: no distance shown"));
    return lines;
}

bool agrees(const GrayFrame& from, const GrayFrame& to, std::int64_t offset) {
    if (from.width() != to.width() || from.height() != to.height()) return false;
    const MovingPart part = movingPart(from, to);
    const StickyBands fixed = part.fixed;
    // Negative: `to` shows `from` moved down, which is `from` showing `to` moved up.
    const GrayFrame& previous = offset >= 0 ? part.from : part.to;
    const GrayFrame& next = offset >= 0 ? part.to : part.from;
    const std::int64_t distance = std::abs(offset);
    if (distance < leastMeasuredMovement ||
        distance + OffsetSearch::minimumOverlap + fixed.top + fixed.bottom > next.height())
        return false;
    const RowDescriptors descriptors(next, RowDescriptors::defaultBucketCount);
    const RowActivity activity(descriptors, fixed.top, next.height() - fixed.bottom);
    const OverlapEvidence evidence =
        OffsetSearch::verify(previous, next, activity, distance, fixed, measureTolerance);
    return evidence.passed && evidence.supported();
}

Task<void> runAndExit(QStringList arguments, std::optional<QString> noDisplay) {
    Lines lines{QStringLiteral("Kestrapix scrolling-capture probe"), QString(44, u'='), QString()};
    if (noDisplay) {
        const QString notRun = Diagnostics::notRun.toString();
        lines << Diagnostics::noDisplayLine(*noDisplay) << QString()
              << QStringLiteral("XTEST extension present: ") + notRun;
        if (const std::optional<QString> name = requestedName(arguments))
            lines << QStringLiteral("Requested target: ") + *name;
        lines << QStringLiteral("Target window: ") + notRun << QStringLiteral("Test scrolls: ") + notRun
              << QStringLiteral("Rewind: ") + notRun << QStringLiteral("Full capture run: ") + notRun;
    } else {
        lines << co_await probe(arguments);
    }
    Diagnostics::publish(lines.join(u'\n'), reportFileName);
    QCoreApplication::exit(0);
}

} // namespace kp::ScrollProbe
