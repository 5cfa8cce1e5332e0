#pragma once
// The diagnostics report: a plain-text account of everything that decides whether captures and scrolling
// captures can work on this desktop. "kestrapix --diagnose" builds it with live probes of the screen,
// prints it and writes it to the state folder; the settings window shows it without the live probes,
// with the permission states the broker last recorded. Main thread only.

#include "KPCapture/CaptureService.h"
#include "KPGeometry/DisplaySnapshot.h"
#include "KPHotKeys/HotKeyBinding.h"
#include "KPHotKeys/HotKeyCenter.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "KPPlatform/Task.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace kp {

class PermissionBroker;

// What the report reads of the desktop, asked afresh by every report. `system()` reads the running
// desktop; tests hand in their own answers.
struct DiagnosticsHost {
    struct WindowCounts {
        std::int64_t foreign = 0; // on-screen windows of other processes
        std::int64_t titled = 0;  // ... of which have a title
    };

    std::function<std::optional<QString>()> applicationID;
    std::function<QString()> version;
    std::function<QString()> applicationPath;
    std::function<bool()> standardOutputIsTerminal;
    std::function<bool()> runsFromTemporaryFolder;
    // Every program a desktop entry with the application's identifier starts, the running one included.
    std::function<QStringList()> copiesOnDisk;
    std::function<bool(const QString& path)> isBuildArtefact;
    // Whether synthetic input can be posted: the X server's XTEST extension, or the RemoteDesktop portal.
    std::function<bool()> canPostInput;
    std::function<HotKeyCenter::Bindings()> configuredBindings;
    std::function<std::vector<HotKeyBinding>()> systemShortcuts;
    // Names the keys of the bindings; without one only the keys Qt names have names.
    KeyboardLayoutSource keyboardLayout;
    // The executable's SHA-256 in lower-case hex; none when it cannot be read.
    std::function<std::optional<QString>()> executableDigest;
    std::function<bool()> overlayConstructs;
    std::function<std::vector<DisplaySnapshot>()> displays;
    // The session, the backend chosen for it, the desktop portals and what each ability rests on, one line
    // each; none leaves the section out.
    std::function<QStringList()> desktopSession;

    // A Wayland session: its portals stand where an X server's checks (XTEST, the root window, the window
    // list) would, and no window list is given to programs there.
    bool wayland = false;

    // Why no X display could be opened; while set, no check that needs one runs, and the report names each
    // as not run.
    std::optional<QString> noDisplay;

    // The live probes of the command-line report. Whether the screen can be read: a small read of the root
    // window, or the Screenshot portal's answer.
    std::function<Task<bool>()> rootWindowReadable;
    std::function<std::expected<WindowCounts, QString>()> windowCounts;
    // One fullscreen capture of the display under the pointer, without the pointer.
    std::function<Task<CaptureOutcome>()> captureDisplayUnderPointer;

    // Copies and the temporary-folder test come from `broker`; the bindings from `bindings`.
    static DiagnosticsHost system(const PermissionBroker& broker,
                                  std::function<HotKeyCenter::Bindings()> bindings,
                                  std::optional<QString> noDisplay = std::nullopt);
};

namespace Diagnostics {

inline constexpr QStringView reportFileName = u"Kestrapix-diagnostics.txt";

// The command-line report, live probes included.
Task<QString> fullReport(const DiagnosticsHost& host);
// The report of the running application: the broker's stored states in place of the live probes.
[[nodiscard]] QString report(const PermissionBroker& broker, const DiagnosticsHost& host);

// "--diagnose": builds the full report over the running desktop, prints it, writes its file and ends the
// event loop with status 0 (also when the file cannot be written). With `noDisplay`, the reason no X
// display could be opened, the report says so and runs only the checks that need none.
Task<void> runAndExit(std::optional<QString> noDisplay = std::nullopt);

// The line that heads a report made without an X display, and what a check that needs one shows instead.
[[nodiscard]] QString noDisplayLine(const QString& reason);
inline constexpr QStringView notRun = u"not run (no X display)";

// A file inside a CMake build tree: a folder at or above it holds CMakeCache.txt.
[[nodiscard]] bool isInsideBuildTree(const QString& path);

// Where the diagnostic modes write their reports: $XDG_STATE_HOME/kestrapix, by default
// ~/.local/state/kestrapix.
[[nodiscard]] QString reportFolder();
[[nodiscard]] QString reportPath(QStringView fileName);
// Prints the text and a line feed on standard output, then writes the text as UTF-8, without that line
// feed, atomically to the report file; the folder is made when missing. The text has been printed
// whatever becomes of the file, so a failure to write is not reported.
void publish(const QString& text, QStringView fileName);

} // namespace Diagnostics
} // namespace kp
