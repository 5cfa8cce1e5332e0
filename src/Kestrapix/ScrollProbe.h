#pragma once
// "kestrapix --scroll-probe [application]": a diagnostic of automatic scrolling capture. It picks the
// front-most large window of another application, tests whether wheel events sent to that application
// move its content (and, if not, whether input through the X server's XTEST extension does), measures how
// far the content moved, rewinds the window, runs one short automatic scrolling capture with its trace,
// and reports all of it on standard output and in the state folder. Main thread only.

#include "KPGeometry/ScreenRect.h"
#include "KPPlatform/Task.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace kp {

class GrayFrame;

namespace ScrollProbe {

inline constexpr QStringView reportFileName = u"Kestrapix-scroll-probe.txt";

// One window of the desktop's list, as the probe judges it.
struct Window {
    bool isOrdinary = false; // a normal application window, not a panel, menu or desktop
    std::optional<std::uint32_t> pid;
    QStringList ownerNames;           // the application's names from WM_CLASS, class first; empty when unset
    std::optional<ScreenRect> bounds; // global screen points, y downward, decorations included
};

// The window chosen for the probe.
struct Target {
    QString owner;
    std::int32_t pid = 0;
    ScreenRect bounds;
    bool operator==(const Target&) const = default;
};

// The first window of `frontToBack` that is ordinary, belongs to another process that names itself,
// has bounds wider and taller than 300 points, and, when a name is asked for, has that name ignoring case.
[[nodiscard]] std::optional<Target> frontmostScrollable(const std::vector<Window>& frontToBack,
                                                        const std::optional<QString>& named,
                                                        std::uint32_t ownPID);
// The desktop's on-screen windows, front to back.
[[nodiscard]] std::vector<Window> desktopWindows();

// The argument right after the first "--scroll-probe", when there is one and it is no option.
[[nodiscard]] std::optional<QString> requestedName(const QStringList& arguments);

// The bounds inset by 4 points on the left, 20 on the right and 60 at the top and bottom: clear of the
// title bar, the frame and most scroll bars. Text begins at a window's left edge (a terminal's numbered
// lines are a few characters wide there), so the left side keeps clear of the frame only.
[[nodiscard]] ScreenRect probeRegion(const ScreenRect& bounds);
// How far each test scroll goes: 70 % of the region's height, truncated.
[[nodiscard]] std::int64_t scrollAmount(const ScreenRect& region);
// "  commanded 420 pt", then the forward and backward alignments of the two frames where there are any.
[[nodiscard]] QStringList measure(const GrayFrame& from, const GrayFrame& to, std::int64_t commanded);
// How far the page moved between the frames (negative: back), as its changing rows show on the pixels.
[[nodiscard]] std::optional<std::int64_t> pixelMovement(const GrayFrame& from, const GrayFrame& to);
// Whether the pixels bear out that the page moved by `offset` rows between the frames (negative: back).
[[nodiscard]] bool agrees(const GrayFrame& from, const GrayFrame& to, std::int64_t offset);
// The smallest movement measured, and the largest mean gray difference per pixel of a match.
inline constexpr std::int64_t leastMeasuredMovement = 12;
inline constexpr double measureTolerance = 6.0;

// Builds the report over the running desktop, prints it, writes its file and ends the event loop with
// status 0 (also when the file cannot be written). With `noDisplay`, the reason no X display could be
// opened, the report says so and names every step as not run.
Task<void> runAndExit(QStringList arguments, std::optional<QString> noDisplay = std::nullopt);

} // namespace ScrollProbe
} // namespace kp
