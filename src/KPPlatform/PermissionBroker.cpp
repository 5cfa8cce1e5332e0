/*
 * Works out whether the program may read the screen and control other windows, and turns the
 * result into advice for the user. The refresh and request methods ask the probe, combine its
 * answers with the stored markers and keep the accessibility and screen-recording states; advice
 * reads those states without probing, so refresh first. For a stale grant it also searches the
 * desktop entries for other installed copies. Paths, URLs, process starts and quitting go through
 * the PermissionHost functions. The screen refresh is a coroutine and may outlive the broker,
 * which the cancellation token guards against.
 */
#include "KPPlatform/PermissionBroker.h"

#include "KPPersistence/ApplicationIdentifier.h"
#include "KPPlatform/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace kp {

namespace {

// The first word of a desktop entry's Exec line, with the entry's quoting rules undone.
QString programOfExec(const QString& exec) {
    QString word;
    int i = 0;
    while (i < exec.size() && exec[i].isSpace())
        ++i;
    // A quoted program may hold spaces: "/opt/My Apps/kp" %u gives /opt/My Apps/kp. Inside the
    // quotes a backslash is dropped and the character after it is taken as it stands. A missing
    // closing quote takes the rest of the line.
    if (i < exec.size() && exec[i] == u'"') {
        for (++i; i < exec.size() && exec[i] != u'"'; ++i) {
            if (exec[i] == u'\\' && i + 1 < exec.size()) ++i;
            word += exec[i];
        }
        return word;
    }
    for (; i < exec.size() && !exec[i].isSpace(); ++i)
        word += exec[i];
    return word;
}

// The canonical path when the file exists, else the cleaned one, so two spellings of one file compare equal.
QString standardized(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The program a desktop entry starts: TryExec when present, else the first word of Exec.
QString programOfDesktopEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&file);
    bool inMainGroup = false;
    QString exec, tryExec;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, can have an Exec of their own, which must not
            // replace the main one.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        if (line.startsWith(u"TryExec="))
            tryExec = line.mid(8).trimmed();
        else if (line.startsWith(u"Exec="))
            exec = programOfExec(line.mid(5));
    }
    QString program = tryExec.isEmpty() ? exec : tryExec;
    if (program.isEmpty()) return {};
    // A bare name is looked up in PATH. When it is not found the result is empty, and
    // installedCopies skips the entry.
    if (!QDir::isAbsolutePath(program)) program = QStandardPaths::findExecutable(program);
    if (program.isEmpty()) return {};
    return standardized(program);
}

// The help page ships inside the program; the browser needs it as a file.
QUrl helpPageURL() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/kestrapix/help");
    const QString path = folder + QStringLiteral("/permissions.html");
    QFile page(QStringLiteral(":/kestrapix/help/permissions.html"));
    // Written afresh on each call, so the browser gets the page of the running build. QSaveFile
    // replaces the old copy only on commit, so a failed write leaves that one in place.
    if (QDir().mkpath(folder) && page.open(QIODevice::ReadOnly)) {
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(page.readAll());
            out.commit();
        }
    }
    return QUrl::fromLocalFile(path);
}

} // namespace

std::string_view toString(PermissionState state) {
    return caseName(state);
}

// Binds each function to the real system. The path and build version are asked for at each call,
// not captured here.
PermissionHost PermissionHost::system() {
    PermissionHost host;
    host.applicationPath = [] { return ApplicationIdentity::applicationPath(); };
    host.buildVersion = [] { return ApplicationIdentity::buildVersion(); };
    host.applicationFolders = [] {
        return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    };
    host.openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    host.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    host.quit = [] { QCoreApplication::quit(); };
    return host;
}

QString PermissionBroker::message(RelaunchError error) {
    switch (error) {
    case RelaunchError::shellNotStarted:
        return QStringLiteral("Kestrapix could not restart itself. Quit it and open it again.");
    }
    // Reached only by a value that no case names. Without a default label, the compiler can warn
    // when an enumerator is added.
    return {};
}

PermissionBroker::PermissionBroker(std::unique_ptr<PermissionProbe> probe,
                                   std::shared_ptr<PermissionMarkerStore> markers, PermissionHost host)
    : probe_(std::move(probe)), markers_(std::move(markers)), host_(std::move(host)) {}

// Cancelling comes before the members are destroyed, so a refresh still waiting on the probe finds
// the token cancelled when it resumes.
PermissionBroker::~PermissionBroker() {
    gone_.cancel();
}

Task<PermissionState> PermissionBroker::refreshScreenRecording() {
    PermissionState state;
    // The token is copied into the coroutine because gone_ itself may no longer exist after the
    // wait.
    const CancellationToken gone = gone_.token();
    const bool probed = co_await probe_->captureProbe();
    // A probe ended by the broker's own destruction: its members are going, so none is touched.
    if (gone.isCancelled()) co_return PermissionState::notDetermined;
    // The order matters: a capture that worked outranks every other sign, and a clear refusal
    // outranks a pending dialog. The build is recorded only here, so the marker names the last
    // build that really read the screen.
    if (probed) {
        state = PermissionState::granted;
        markers_->setText(grantedBuildKey, host_.buildVersion());
    } else if (!probe_->hasDisplayServerAccess() || probe_->refusedByUser()) {
        state = PermissionState::denied;
    } else if (probe_->unansweredAdvice()) {
        // The desktop has not answered (its own dialog may still be open): nothing is decided yet.
        state = PermissionState::notDetermined;
    } else if (probe_->preflightScreenCapture()) {
        // The desktop says yes but the capture failed. If the marker says 1.2 and this is 1.3, the
        // approval belongs to the older build: staleGrant. With the same build, or no marker, a
        // restart is advised instead.
        const auto stored = markers_->textValue(grantedBuildKey);
        state = !stored || *stored == host_.buildVersion() ? PermissionState::needsRelaunch
                                                           : PermissionState::staleGrant;
    } else {
        // Once the prompt has been used, a failed probe with no better explanation counts as a
        // refusal.
        state = canStillPrompt() ? PermissionState::notDetermined : PermissionState::denied;
    }
    screenRecording_ = state;
    co_return state;
}

// Asks at most once while the marker stands; later calls return false without asking. The stored
// state is left alone, so call refreshScreenRecording afterwards.
bool PermissionBroker::requestScreenRecording() {
    if (!canStillPrompt()) return false;
    // Set before asking, so the prompt counts as used even if the process ends while the dialog is
    // open.
    markers_->setBool(promptedKey, true);
    return probe_->requestScreenCapture();
}

// A missing marker means the user has not been asked. SettingsStore::resetAll keeps the markers,
// so resetting the settings does not bring the prompt back.
bool PermissionBroker::canStillPrompt() const {
    return !markers_->boolValue(promptedKey).value_or(false);
}

// Trust is checked before refusal, so an earlier refusal does not hide access that works now.
PermissionState PermissionBroker::refreshAccessibility() {
    const bool trusted = probe_->isAccessibilityTrusted(false);
    accessibility_ = trusted                          ? PermissionState::granted
                     : probe_->accessibilityRefused() ? PermissionState::denied
                                                      : PermissionState::notDetermined;
    return accessibility_;
}

// Like refreshAccessibility, but passes true to the probe and returns whether access is there
// already; the state is updated either way.
bool PermissionBroker::requestAccessibility() {
    const bool trusted = probe_->isAccessibilityTrusted(true);
    accessibility_ = trusted                          ? PermissionState::granted
                     : probe_->accessibilityRefused() ? PermissionState::denied
                                                      : PermissionState::notDetermined;
    return trusted;
}

// These names must match anchors in permissions.html, or the browser opens the page at its top.
QString PermissionBroker::settingsAnchor(PermissionKind kind) {
    return kind == PermissionKind::screenRecording ? QStringLiteral("reading-the-screen")
                                                   : QStringLiteral("scrolling-other-windows");
}

void PermissionBroker::openSettings(PermissionKind kind) {
    QUrl url = helpPageURL();
    url.setFragment(settingsAnchor(kind));
    host_.openURL(url);
}

// The new copy is started before this one quits, so when the shell cannot start, the program keeps
// running and the caller gets the error. The one-second sleep gives this process time to leave;
// exec then puts the program in the shell's place.
std::expected<void, PermissionBroker::RelaunchError> PermissionBroker::relaunch() {
    // The path reaches the shell as $0, never as part of the script, so no character in it is special.
    const bool started = host_.startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\""), host_.applicationPath()});
    if (!started) return std::unexpected(RelaunchError::shellNotStarted);
    host_.quit();
    return {};
}

bool PermissionBroker::runsFromTemporaryFolder() const {
    const QString path = host_.applicationPath();
    // The closing slash keeps a folder such as /tmpfiles from matching /tmp.
    QStringList temporary{QStringLiteral("/tmp/"), QStringLiteral("/var/tmp/")};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable must be skipped: it would add "/" alone, which every absolute path starts
    // with. cleanPath drops a trailing slash, so exactly one is added.
    if (!runtime.isEmpty()) temporary << QDir::cleanPath(runtime) + u'/';
    return std::any_of(temporary.begin(), temporary.end(),
                       [&](const QString& t) { return path.startsWith(t); });
}

QStringList PermissionBroker::duplicateInstallations() const {
    // Put in the same form as the paths from installedCopies; otherwise a symbolic link to this
    // program would be listed as another copy.
    const QString running = standardized(host_.applicationPath());
    QStringList copies = installedCopies();
    copies.removeAll(running);
    return copies;
}

QStringList PermissionBroker::installedCopies() const {
    const QString identifier = QString::fromLatin1(applicationIdentifier);
    QStringList copies;
    for (const QString& folder : host_.applicationFolders()) {
        QStringList entries;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName().contains(identifier)) entries << path;
        }
        // Directory order is not fixed, so sorting keeps the list the same from call to call.
        // Folders stay in the order the host gives them.
        entries.sort();
        for (const QString& entry : entries) {
            const QString program = programOfDesktopEntry(entry);
            // Two entries that start the same program count as one copy.
            if (program.isEmpty() || copies.contains(program)) continue;
            copies << program;
        }
    }
    return copies;
}

QString PermissionBroker::advice(PermissionKind kind) const {
    const PermissionState state = kind == PermissionKind::screenRecording ? screenRecording_ : accessibility_;
    switch (state) {
    case PermissionState::granted:
        return QStringLiteral("Granted and working.");
    case PermissionState::notDetermined:
        return QStringLiteral("Kestrapix has not asked for this yet.");
    case PermissionState::denied:
        if (kind == PermissionKind::screenRecording) {
            // The probe's own explanation is preferred to the general text, but only for screen
            // recording.
            if (auto advice = probe_->refusalAdvice()) return *advice;
        }
        return QStringLiteral("Permission was declined, and the desktop will not ask again.\n\n"
                              "Kestrapix reads the screen through the X server: log in to an X11 session, "
                              "then quit and reopen the app.");
    case PermissionState::needsRelaunch:
        return QStringLiteral("The permission is granted, but the desktop only applies it when an app starts "
                              "\u2014 and this copy was already running when you approved it.\n\n"
                              "Quitting and reopening Kestrapix will fix it.");
    case PermissionState::staleGrant: {
        QString text =
            QStringLiteral("The desktop shows Kestrapix as approved, but the X server is refusing it "
                           "because that approval belongs to an earlier build.\n\n"
                           "Quit every running copy of Kestrapix, then reopen this one.");
        // Searched at the time of asking, so a copy removed since the last call is no longer
        // named.
        const QStringList copies = duplicateInstallations();
        if (!copies.isEmpty()) {
            text += QStringLiteral("\n\nAnother copy of Kestrapix is on disk, which is the likely cause:\n");
            QStringList lines;
            for (const QString& copy : copies)
                lines << QStringLiteral("  \u2022 ") + copy;
            text += lines.join(u'\n');
        }
        return text;
    }
    }
    return {};
}

} // namespace kp
