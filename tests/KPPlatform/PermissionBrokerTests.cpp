/*
 * Drives a PermissionBroker whose surroundings are all replaced: a fake probe answers for screen
 * and accessibility access, an in-memory marker store holds what lasts between runs, and host
 * functions record starts, quits and opened pages. Tests set fields on these fakes, refresh or
 * request, and then compare the state, the markers and the advice. The fakes are consulted when
 * called, so a field changed in the middle of a test takes effect at the next call. The state
 * itself moves only when the broker is asked to refresh or request.
 */
#include "KPPlatform/PermissionBroker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace kp {
namespace {

// Answers straight from its fields. The defaults describe a session that has a display but where
// nothing has been granted. captureProbe is a coroutine that awaits nothing, so it finishes as
// soon as it is run.
struct FakeProbe final : PermissionProbe {
    bool probe = false, display = true, preflight = false, grantOnRequest = false, trusted = false;
    int requests = 0, prompts = 0;
    Task<bool> captureProbe() override { co_return probe; }
    bool hasDisplayServerAccess() override { return display; }
    bool preflightScreenCapture() override { return preflight; }
    bool requestScreenCapture() override {
        ++requests;
        return grantOnRequest;
    }
    bool isAccessibilityTrusted(bool prompt) override {
        // A bool adds 0 or 1, so only calls that ask for a prompt are counted.
        prompts += prompt;
        return trusted;
    }
};

struct Host {
    QString bundle = QStringLiteral("/opt/kestrapix/bin/kestrapix");
    QString version = QStringLiteral("42");
    QStringList folders;
    std::vector<QUrl> opened;
    bool startSucceeds = true;
    QString startedProgram;
    QStringList startedArguments;
    int quits = 0;

    // The functions capture this, so the Host must stay in place and outlive each broker made from
    // it. In return, a later change to bundle, version or folders is seen without building a new
    // broker.
    PermissionHost make() {
        PermissionHost h;
        h.applicationPath = [this] { return bundle; };
        h.buildVersion = [this] { return version; };
        h.applicationFolders = [this] { return folders; };
        h.openURL = [this](const QUrl& u) {
            opened.push_back(u);
            return true;
        };
        h.startDetached = [this](const QString& p, const QStringList& a) {
            startedProgram = p;
            startedArguments = a;
            return startSucceeds;
        };
        h.quit = [this] { ++quits; };
        return h;
    }
};

class Broker : public ::testing::Test {
protected:
    Broker() {
        auto p = std::make_unique<FakeProbe>();
        // Taken before the move, because the broker then owns the probe. The pointer is good for
        // as long as that broker lives.
        probe = p.get();
        broker.emplace(std::move(p), markers, host.make());
    }
    PermissionState refresh() { return QCoro::waitFor(broker->refreshScreenRecording()); }

    std::shared_ptr<InMemoryMarkerStore> markers = std::make_shared<InMemoryMarkerStore>();
    Host host;
    FakeProbe* probe = nullptr;
    // Declared last, so it is destroyed first, while the host its functions point to still exists.
    // It is filled in the constructor's body, when markers and host are ready.
    std::optional<PermissionBroker> broker;
};

TEST_F(Broker, ClassifiesScreenRecordingByProbePreflightBuildAndPrompt) {
    struct Case {
        bool probe, display, preflight;
        // No value means no build was recorded, which is not a mismatch: with preflight it gives
        // needsRelaunch, not staleGrant.
        std::optional<QString> storedBuild;
        bool prompted;
        PermissionState expected;
    };
    // A working probe decides at once, whatever else is set. Failing that, preflight gives
    // staleGrant if the stored build differs from the running 42, as 41 does, and needsRelaunch
    // otherwise. Without preflight, an earlier prompt or a missing display gives denied, and what
    // remains is notDetermined.
    const Case cases[] = {
        {true, true, false, std::nullopt, false, PermissionState::granted},
        {true, true, true, QStringLiteral("old"), true, PermissionState::granted},
        {false, true, true, std::nullopt, false, PermissionState::needsRelaunch},
        {false, true, true, QStringLiteral("42"), true, PermissionState::needsRelaunch},
        {false, true, true, QStringLiteral("41"), false, PermissionState::staleGrant},
        {false, true, false, QStringLiteral("41"), true, PermissionState::denied},
        {false, true, false, std::nullopt, false, PermissionState::notDetermined},
        // A session without an X11 display cannot be granted anything.
        {false, false, false, std::nullopt, false, PermissionState::denied},
    };
    for (const auto& c : cases) {
        // Each row needs markers of its own: a granted row stores build 42, which would otherwise
        // carry over into the next.
        markers = std::make_shared<InMemoryMarkerStore>();
        auto p = std::make_unique<FakeProbe>();
        p->probe = c.probe;
        p->display = c.display;
        p->preflight = c.preflight;
        if (c.storedBuild) markers->setText(PermissionBroker::grantedBuildKey, *c.storedBuild);
        if (c.prompted) markers->setBool(PermissionBroker::promptedKey, true);
        PermissionBroker b(std::move(p), markers, host.make());
        // Constructing a broker probes nothing, so even the rows that end as granted begin here.
        EXPECT_EQ(b.screenRecording(), PermissionState::notDetermined);
        const PermissionState state = QCoro::waitFor(b.refreshScreenRecording());
        EXPECT_EQ(state, c.expected) << toString(c.expected);
        EXPECT_EQ(b.screenRecording(), c.expected);
        // Only a working probe records the build.
        EXPECT_EQ(markers->textValue(PermissionBroker::grantedBuildKey),
                  c.probe ? QStringLiteral("42") : c.storedBuild);
    }
}

TEST_F(Broker, PromptsAtMostOncePerInstallation) {
    EXPECT_EQ(refresh(), PermissionState::notDetermined);
    EXPECT_TRUE(broker->canStillPrompt());
    probe->grantOnRequest = true;
    EXPECT_TRUE(broker->requestScreenRecording());
    EXPECT_FALSE(broker->canStillPrompt());
    EXPECT_EQ(markers->boolValue(PermissionBroker::promptedKey), true);
    // The request itself leaves the state alone; the next refresh without access says declined.
    EXPECT_EQ(broker->screenRecording(), PermissionState::notDetermined);
    // The marker is set now while probe and preflight still fail, so the same answers that gave
    // notDetermined at the start give denied.
    EXPECT_EQ(refresh(), PermissionState::denied);
    // Refused before it reaches the probe: grantOnRequest is still true, and the number of
    // requests stays at 1.
    EXPECT_FALSE(broker->requestScreenRecording());
    EXPECT_EQ(probe->requests, 1);
}

TEST_F(Broker, StaleGrantHealsAfterASuccessfulProbe) {
    markers->setText(PermissionBroker::grantedBuildKey, QStringLiteral("41"));
    probe->preflight = true;
    // Preflight says yes, but the recorded build 41 is not the running 42.
    EXPECT_EQ(refresh(), PermissionState::staleGrant);
    probe->probe = true;
    EXPECT_EQ(refresh(), PermissionState::granted);
    EXPECT_EQ(markers->textValue(PermissionBroker::grantedBuildKey), QStringLiteral("42"));
    // A build without a version stores and compares "?".
    host.version = QStringLiteral("?");
    // The probe still works here, so this refresh records "?" in place of 42. When the probe fails
    // next, "?" equals "?", so the grant counts as current and the state is needsRelaunch, not
    // staleGrant.
    EXPECT_EQ(refresh(), PermissionState::granted);
    probe->probe = false;
    EXPECT_EQ(refresh(), PermissionState::needsRelaunch);
}

TEST_F(Broker, AccessibilityIsGrantedOrNotDeterminedOnly) {
    EXPECT_EQ(broker->refreshAccessibility(), PermissionState::notDetermined);
    EXPECT_EQ(broker->advice(PermissionKind::accessibility), "Kestrapix has not asked for this yet.");
    // Being turned down does not lead to denied: access that is not trusted stays notDetermined.
    EXPECT_FALSE(broker->requestAccessibility());
    // The refresh above also asked the probe but without prompting, so only the request is
    // counted.
    EXPECT_EQ(probe->prompts, 1);
    probe->trusted = true;
    EXPECT_TRUE(broker->requestAccessibility());
    EXPECT_EQ(broker->accessibility(), PermissionState::granted);
    EXPECT_EQ(broker->advice(PermissionKind::accessibility), "Granted and working.");
}

TEST_F(Broker, AdviceFollowsTheState) {
    EXPECT_EQ(broker->advice(PermissionKind::screenRecording), "Kestrapix has not asked for this yet.");
    markers->setBool(PermissionBroker::promptedKey, true);
    refresh();
    EXPECT_EQ(
        broker->advice(PermissionKind::screenRecording),
        "Permission was declined, and the desktop will not ask again.\n\nKestrapix reads the screen through "
        "the X server: log in to an X11 session, then quit and reopen the app.");
    probe->preflight = true;
    // The prompted marker is still set, but preflight is considered before it, so the state moves
    // from denied to needsRelaunch.
    refresh();
    EXPECT_EQ(
        broker->advice(PermissionKind::screenRecording),
        QString::fromUtf8("The permission is granted, but the desktop only applies it when an app starts — "
                          "and this copy was already running when you approved it.\n\nQuitting and reopening "
                          "Kestrapix will fix it."));
    // 7 differs from the host's 42, which turns the same preflight answer into staleGrant.
    markers->setText(PermissionBroker::grantedBuildKey, QStringLiteral("7"));
    refresh();
    // Without other copies the advice ends with its own last sentence.
    EXPECT_EQ(
        broker->advice(PermissionKind::screenRecording),
        "The desktop shows Kestrapix as approved, but the X server is refusing it because that approval "
        "belongs to an earlier build.\n\nQuit every running copy of Kestrapix, then reopen this one.");
    EXPECT_EQ(toString(PermissionState::staleGrant), "staleGrant");
    EXPECT_EQ(toString(PermissionState::notDetermined), "notDetermined");
}

// Creates the parent folders first, since opening a QFile does not. The ASSERT requires a void
// function and leaves only this helper, so the calling test carries on after a failure.
void writeEntry(const QString& path, const QString& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body.toUtf8());
}

TEST_F(Broker, DuplicateInstallationsComeFromDesktopEntriesCarryingTheIdentifier) {
    QTemporaryDir dir;
    const QString user = dir.path() + "/user", system = dir.path() + "/system";
    host.folders = {user, system};
    // The running copy, found through a symbolic link, is left out.
    const QString running = dir.path() + "/opt/kestrapix";
    writeEntry(running, "#!/bin/sh\n");
    QFile::link(running, dir.path() + "/link-to-kestrapix");
    host.bundle = running;
    // Names the running copy by way of the link, so the two paths match only once the link is
    // resolved. The %U after it is a field code of desktop entries and no part of the path.
    writeEntry(user + "/dev.kestrapix.Kestrapix.desktop",
               "[Desktop Entry]\nName=Kestrapix\nExec=" + dir.path() + "/link-to-kestrapix %U\n");
    // The quotes keep the space inside the path and are removed from the result, and --flag is
    // dropped. The identifier counts even with a prefix in front of it in the file name.
    writeEntry(user + "/appimage-dev.kestrapix.Kestrapix.desktop",
               "[Desktop Entry]\nExec=\"/home/me/Apps/Kestra pix.AppImage\" --flag\n");
    // Only Exec in the Desktop Entry group counts; the one under the action comes first in the
    // file and has to be passed over.
    writeEntry(system + "/dev.kestrapix.Kestrapix.desktop",
               "[Desktop Action x]\nExec=/nowhere\n[Desktop Entry]\nExec=/usr/bin/kestrapix-old\n");
    // Left out of the result, because its file name does not carry the identifier.
    writeEntry(system + "/org.other.App.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");

    EXPECT_EQ(broker->duplicateInstallations(),
              (QStringList{"/home/me/Apps/Kestra pix.AppImage", "/usr/bin/kestrapix-old"}));

    // Build 7 against 42 with preflight gives staleGrant, whose advice goes on to list the other
    // copies when there are some.
    markers->setText(PermissionBroker::grantedBuildKey, QStringLiteral("7"));
    probe->preflight = true;
    refresh();
    EXPECT_TRUE(broker->advice(PermissionKind::screenRecording)
                    .endsWith(QString::fromUtf8(
                        "reopen this one.\n\nAnother copy of Kestrapix is on disk, which is the "
                        "likely cause:\n  • /home/me/Apps/Kestra pix.AppImage\n  • "
                        "/usr/bin/kestrapix-old")));
}

TEST_F(Broker, RelaunchQuitsOnlyAfterTheShellStartedAndPassesThePathAsAnArgument) {
    // Holds a space, quotes and a command substitution, which would change the command if the path
    // were pasted into the shell text.
    host.bundle = QStringLiteral("/opt/a \"b\" $(rm -rf ~)/kestrapix");
    host.startSucceeds = false;
    auto failed = broker->relaunch();
    ASSERT_FALSE(failed);
    EXPECT_EQ(PermissionBroker::message(failed.error()),
              "Kestrapix could not restart itself. Quit it and open it again.");
    // Quitting after a failed start would leave the user with no running copy at all.
    EXPECT_EQ(host.quits, 0);
    host.startSucceeds = true;
    EXPECT_TRUE(broker->relaunch());
    EXPECT_EQ(host.quits, 1);
    EXPECT_EQ(host.startedProgram, "/bin/sh");
    // With sh -c, the first argument after the script becomes $0. Expanded inside double quotes it
    // is one word and is not parsed again, so exec receives the path unchanged. The sleep holds
    // back the new copy while quit, called after the start, ends this one.
    EXPECT_EQ(host.startedArguments, (QStringList{"-c", "sleep 1; exec \"$0\"", host.bundle}));
}

TEST_F(Broker, TranslocationMeansATemporaryFolder) {
    struct Case {
        const char* path;
        bool translocated;
    };
    // The session's runtime folder counts as temporary and is looked up in the environment, so it
    // is fixed here for the /run/user/1000 case to hold on any machine.
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
    // Whole folder names are compared, not leading characters: /tmpfoo begins like /tmp but does
    // not lie inside it.
    for (const Case& c :
         {Case{"/tmp/kestrapix", true}, Case{"/var/tmp/x/kestrapix", true},
          Case{"/run/user/1000/k/kestrapix", true}, Case{"/home/me/Apps/Kestrapix.AppImage", false},
          Case{"/tmpfoo/kestrapix", false}, Case{"/usr/bin/kestrapix", false}}) {
        host.bundle = QString::fromUtf8(c.path);
        EXPECT_EQ(broker->runsFromTemporaryFolder(), c.translocated) << c.path;
    }
}

TEST_F(Broker, OpenSettingsShowsTheHelpPageAtTheKindsSection) {
    broker->openSettings(PermissionKind::accessibility);
    broker->openSettings(PermissionKind::screenRecording);
    // Has to stop the test on a mismatch, as the lines below index both entries.
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[0].fragment(), "scrolling-other-windows");
    EXPECT_EQ(host.opened[1].fragment(), "reading-the-screen");
    ASSERT_TRUE(host.opened[1].isLocalFile());
    // A fragment helps only if the page has an element with that id, so the page itself is opened
    // and searched for both.
    QFile page(host.opened[1].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    EXPECT_TRUE(html.contains("id=\"reading-the-screen\""));
    EXPECT_TRUE(html.contains("id=\"scrolling-other-windows\""));
}

} // namespace
} // namespace kp
