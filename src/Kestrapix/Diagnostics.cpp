/*
 * Turns the answers of a DiagnosticsHost into a text report and puts such a text on standard
 * output and in the state folder. Section functions each return a list of lines, and the two
 * report builders append these lists and join them with line feeds, so an empty string in a list
 * becomes a blank line. fullReport() is a coroutine that awaits the screen probes; report() prints
 * the broker's stored states in their place and returns at once. With host.noDisplay set, the
 * checks of synthetic input, screen, overlay and displays print notRun() and leave their callbacks
 * uncalled.
 */
#include "Kestrapix/Diagnostics.h"

#include "KPBase/FileWriting.h"
#include "KPHotKeys/HotKeyID.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "KPPlatform/PermissionBroker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <span>

namespace kp {
namespace {

using Lines = QStringList;

const QString warning = QStringLiteral("\u26A0\uFE0F");

QString truth(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The closing empty string becomes the blank line under the rule once the lines are joined.
Lines header() {
    return {QStringLiteral("Kestrapix diagnostics"), QString(40, u'='), QString()};
}

// The constant needs its qualified name here: plain notRun would mean this function.
QString notRun() {
    return Diagnostics::notRun.toString();
}

Lines accessibilitySection(const DiagnosticsHost& host) {
    Lines lines{QStringLiteral("Synthetic input (scrolling capture only):")};
    // Returns before canPostInput() is called, since that check needs the display that could not
    // be opened.
    if (host.noDisplay) {
        lines << QStringLiteral("  XTEST extension present: ") + notRun() << QString();
        return lines;
    }
    const bool trusted = host.canPostInput();
    lines << QStringLiteral("  XTEST extension present: ") + truth(trusted);
    if (!trusted) {
        // On X11 nothing is granted per program: without the extension no client can post input, so the
        // advice is about the X server, and there is no privacy record to reset.
        lines << QStringLiteral("  Missing: the XTEST extension of the X server")
              << QStringLiteral("  The X server offers no XTEST extension, so no scroll event can be")
              << QStringLiteral("  posted. Start it with XTEST enabled (most servers enable it).");
    }
    lines << QString();
    return lines;
}

// Lists the bound actions in the order of allCases, whatever order the bindings are stored in, and
// marks those whose combination the desktop also uses.
Lines shortcutsSection(const DiagnosticsHost& host) {
    Lines lines{QStringLiteral("Shortcuts:")};
    // The layout source may be an empty std::function, and calling one throws
    // std::bad_function_call; without a source, displayString() gets no layout.
    const std::optional<KeyboardLayout> layout = host.keyboardLayout ? host.keyboardLayout() : std::nullopt;
    const HotKeyCenter::Bindings bindings = host.configuredBindings();
    const std::vector<HotKeyBinding> system = host.systemShortcuts();
    for (const HotKeyID id : allCases<HotKeyID>) {
        const auto found = bindings.find(id);
        // An action without a binding gets no line at all.
        if (found == bindings.end()) continue;
        const HotKeyBinding& binding = found->second;
        QString line = QStringLiteral("  ") + HotKeyIDs::label(id) + QStringLiteral(": ") +
                       binding.displayString(layout);
        // Both the key code and the modifiers must agree: the same key with other modifiers is a
        // different shortcut and raises no warning.
        const bool taken = std::any_of(system.begin(), system.end(), [&](const HotKeyBinding& b) {
            return b.keyCode == binding.keyCode && b.modifiers == binding.modifiers;
        });
        if (taken) line += QStringLiteral("   ") + warning + QStringLiteral("  the desktop owns this");
        lines << line;
    }
    lines << QString();
    return lines;
}

// Besides the identity proper, this appends the synthetic input, shortcut and executable sections,
// so both reports carry them.
Lines identitySection(const DiagnosticsHost& host) {
    const std::optional<QString> id = host.applicationID();
    const QString path = host.applicationPath();
    Lines lines{QStringLiteral("App ID:      ") + id.value_or(QStringLiteral("?")),
                QStringLiteral("Version:     ") + host.version(), QStringLiteral("Path:        ") + path};
    if (host.standardOutputIsTerminal()) {
        // The X server attributes nothing to the terminal: the probes read the same as from the desktop.
        lines << QStringLiteral("Launched by: a terminal (probes are accurate)")
              << QStringLiteral("      The report is also written to")
              << QStringLiteral("        ") + Diagnostics::reportPath(Diagnostics::reportFileName);
    } else {
        lines << QStringLiteral("Launched by: the desktop (probes are accurate)");
    }
    lines << QStringLiteral("Running from a temporary folder: ") + truth(host.runsFromTemporaryFolder())
          << QString();

    // A local list, because the running copy may have to be added before the copies are counted.
    QStringList copies = host.copiesOnDisk();
    // The copy that runs is on disk too, also when no desktop entry starts it (a build, a copy run by hand).
    const auto samePath = [](const QString& a, const QString& b) {
        // canonicalFilePath() resolves symbolic links, so a link and its target count as one copy.
        // It returns an empty string for a file that does not exist; without the isEmpty() test,
        // two different missing files would pass for the same one.
        const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
        return a == b || (!ca.isEmpty() && ca == cb);
    };
    // An unknown path adds nothing. Otherwise the running program goes first, unless the list
    // already holds it under this or another name.
    if (!path.isEmpty() &&
        std::none_of(copies.begin(), copies.end(), [&](const QString& copy) { return samePath(copy, path); }))
        copies.prepend(path);
    lines << QStringLiteral("Copies on disk (%1):").arg(copies.size());
    // Counts the copies that are not build artefacts. With three copies of which one is an
    // artefact it reaches 2 and the warning below appears; with two copies of which one is an
    // artefact it stays at 1 and there is none.
    qsizetype installed = 0;
    for (const QString& copy : copies) {
        const bool artefact = host.isBuildArtefact(copy);
        if (!artefact) ++installed;
        lines << QStringLiteral("  ") + copy + (artefact ? QStringLiteral("   [build artefact]") : QString());
    }
    if (installed > 1)
        lines << QStringLiteral("  ") + warning +
                     QStringLiteral("  More than one installed copy \u2014 keep only one of them.");
    lines << QString();

    lines << accessibilitySection(host) << shortcutsSection(host);
    const std::optional<QString> digest = host.executableDigest();
    // Without a digest, the line under the heading holds only its indent.
    lines << QStringLiteral("Executable:")
          << QStringLiteral("  ") + (digest ? QStringLiteral("SHA-256=") + *digest : QString()) << QString();
    return lines;
}

// Runs the live probes one after the other. The host is held by reference across the suspensions,
// so it must stay alive until the task has finished.
Task<Lines> screenRecordingSection(const DiagnosticsHost& host) {
    if (host.noDisplay) {
        co_return Lines{QStringLiteral("Screen recording:"),
                        QStringLiteral("  Root window readable: ") + notRun(),
                        QStringLiteral("  Window list: ") + notRun(),
                        QStringLiteral("  Actual capture: ") + notRun(), QString()};
    }
    // Kept for later, because this answer also decides how a successful capture is reported
    // further down.
    const bool readable = co_await host.rootWindowReadable();
    Lines lines{QStringLiteral("Screen recording:"),
                QStringLiteral("  Root window readable: ") + truth(readable)};
    const auto counts = host.windowCounts();
    if (counts) {
        lines << QStringLiteral("  Window list, other programs' windows: %1").arg(counts->foreign)
              << QStringLiteral("  ...with readable titles: %1").arg(counts->titled);
    } else {
        // -1 marks a count that failed, so that it cannot be taken for a desktop with 0 windows;
        // the error follows on its own line.
        lines << QStringLiteral("  Window list, other programs' windows: -1")
              << QStringLiteral("  ...with readable titles: -1")
              << QStringLiteral("  Window list error: ") + counts.error();
    }
    // The capture is tried even when the root window was not readable. Its outcome has three
    // cases: an image after a refused probe is reported as permission denied, an image after a
    // good probe as OK with its size and scale, and no image as a failure with the capture's own
    // message, whatever the probe said.
    const CaptureOutcome shot = co_await host.captureDisplayUnderPointer();
    if (shot && !readable) {
        // Pixels that came in spite of a refused probe are not the screen (an X server of XWayland sees
        // only its own clients): the capture the user asks for is refused all the same.
        lines << QStringLiteral("  Actual capture: FAILED \u2014 ") +
                     CaptureError::permissionDenied().message();
    } else if (shot) {
        const RasterImage& image = shot->image();
        lines << QStringLiteral("  Actual capture: OK \u2014 ") + text(image.size().description()) +
                     QStringLiteral(" at ") + text(image.pixelScale().description());
    } else {
        lines << QStringLiteral("  Actual capture: FAILED \u2014 ") + shot.error().message();
    }
    lines << QString();
    co_return lines;
}

// The last section of both reports, so it ends without an empty string; publish() adds the final
// line feed on standard output.
Lines trailingSection(const DiagnosticsHost& host) {
    if (host.noDisplay) {
        return {QStringLiteral("Overlay window: ") + notRun(), QString(),
                QStringLiteral("Displays: ") + notRun()};
    }
    // The synthetic input has its section near the top already, with its advice: it is not repeated here.
    Lines lines{QStringLiteral("Overlay window: ") +
                    (host.overlayConstructs() ? QStringLiteral("OK") : QStringLiteral("FAILED")),
                QString(), QStringLiteral("Displays:")};
    for (const DisplaySnapshot& display : host.displays()) {
        // A display without a name is shown as "?", which leaves its id, frame and scale to tell
        // it apart.
        lines << QStringLiteral("  ") + text(display.localizedName().value_or("?")) +
                     QStringLiteral(" id=%1 ").arg(display.displayID()) +
                     text(display.frame().description()) + u' ' + text(display.scale().description()) +
                     (display.isPrimary() ? QStringLiteral(" [primary]") : QString());
    }
    return lines;
}

} // namespace

namespace Diagnostics {

// The full stop after the reason is added here, so the reason should come without one.
QString noDisplayLine(const QString& reason) {
    return QStringLiteral("X display: none \u2014 ") + reason +
           QStringLiteral(". The checks that need a display were not run.");
}

// Like the probes it awaits, this coroutine keeps only a reference to the host, which must outlive
// the task.
Task<QString> fullReport(const DiagnosticsHost& host) {
    Lines lines = header();
    if (host.noDisplay) lines << noDisplayLine(*host.noDisplay) << QString();
    lines << identitySection(host);
    // An empty callback leaves out the whole section, its blank line included.
    if (host.desktopSession) lines << host.desktopSession() << QString();
    lines << co_await screenRecordingSection(host);
    lines << trailingSection(host);
    co_return lines.join(u'\n');
}

// Does not call the root window, window list and capture callbacks, but the identity and trailing
// sections still ask the host afresh.
QString report(const PermissionBroker& broker, const DiagnosticsHost& host) {
    Lines lines = header();
    lines << identitySection(host);
    if (host.desktopSession) lines << host.desktopSession() << QString();
    // The stored states: the settings window shows what the application itself last found.
    lines << QStringLiteral("Screen recording: ") + QString::fromUtf8(toString(broker.screenRecording()))
          << QStringLiteral("Synthetic input:  ") + QString::fromUtf8(toString(broker.accessibility()))
          << QString();
    lines << trailingSection(host);
    return lines.join(u'\n');
}

// Climbs from the file's folder towards the root and tests each folder on the way. For
// /src/build/bin/app with /src/build/CMakeCache.txt, bin has no such file, build has it, and the
// answer is true. cdUp() fails at the root, which ends the loop after the root itself has been
// tested.
bool isInsideBuildTree(const QString& path) {
    QDir folder = QFileInfo(path).absoluteDir();
    while (true) {
        if (folder.exists(QStringLiteral("CMakeCache.txt"))) return true;
        if (!folder.cdUp()) return false;
    }
}

// Only works out the path; publish() creates the folder. With XDG_STATE_HOME unset or set to
// "state", the result lies under ~/.local/state; with "/var/s/" it is /var/s/kestrapix, as
// cleanPath() drops the trailing slash.
QString reportFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification ignores a relative value.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state) + QStringLiteral("/kestrapix");
}

QString reportPath(QStringView fileName) {
    return reportFolder() + u'/' + fileName.toString();
}

void publish(const QString& text, QStringView fileName) {
    const QByteArray utf8 = text.toUtf8();
    // Written by length rather than as a C string, so a NUL character in the text would not cut it
    // short.
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed before the file is touched, so the text has left the buffer whatever happens next.
    std::fflush(stdout);
    // mkpath() creates missing parents too and also succeeds when the folder already exists.
    if (!QDir().mkpath(reportFolder())) return;
    // A view into utf8, not a copy: utf8 has to live until the write returns.
    const auto bytes = std::as_bytes(std::span(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    (void)files::writeReplacing(reportPath(fileName).toStdString(), bytes);
}

} // namespace Diagnostics
} // namespace kp
