#pragma once
// The application environment over fake services: captures answered from a script (or held until the
// test lets them go), a scripted permission probe, a desktop that records every alert and answers it,
// and hot keys that are always free.

#include "KPPersistence/SettingKeys.h"
#include "KPPlatform/PermissionMarkerStore.h"
#include "KPX11/XkbKeyboardLayout.h"
#include "Kestrapix/AppEnvironment.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace kp::test {

inline RasterImage solidImage(QColor colour, int width = 8, int height = 6) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return RasterImage(image, PixelScale::x1);
}

inline CaptureResult result(QColor colour = Qt::red) {
    return CaptureResult(solidImage(colour), CaptureProvenance(QDateTime::currentDateTime(), std::nullopt,
                                                               PixelScale::x1, {}, std::nullopt, false));
}

// Captures the scripted outcomes in turn (a red image when the script is empty); with `hold`, each capture
// waits until `release()`. A capture still held when the service goes ends then, as a real one would.
struct FakeCaptureService final : CaptureService {
    std::vector<CaptureRequest> requests;
    std::deque<CaptureOutcome> script;
    bool hold = false;
    std::optional<Resumer<bool>> held;
    // Runs as each capture begins, when the screen would be read.
    std::function<void()> onCapture;

    ~FakeCaptureService() override { release(); }

    Task<CaptureOutcome> capture(CaptureRequest request) override {
        requests.push_back(request);
        if (onCapture) onCapture();
        if (hold) co_await withContinuation<bool>([this](Resumer<bool> r) { held.emplace(r); });
        if (script.empty()) co_return result();
        CaptureOutcome next = std::move(script.front());
        script.pop_front();
        co_return next;
    }
    void release() {
        auto r = std::exchange(held, std::nullopt);
        if (r) r->resume(true);
    }
};

// With `hold`, a selection waits until the selector goes, and then yields none, as the overlays do.
struct FakeAreaSelector final : AreaSelector {
    int calls = 0;
    AreaSelectionController::Outcome answer = std::optional<AreaSelectionController::Selection>();
    bool hold = false;
    std::optional<Resumer<bool>> held;

    ~FakeAreaSelector() override {
        if (auto r = std::exchange(held, std::nullopt)) r->resume(false);
    }
    Task<AreaSelectionController::Outcome> selectRegion() override {
        ++calls;
        if (hold) {
            const bool chosen = co_await withContinuation<bool>([this](Resumer<bool> r) { held.emplace(r); });
            if (!chosen) co_return std::optional<AreaSelectionController::Selection>();
        }
        co_return answer;
    }
};

// With `hold`, the screen probe waits until the probe goes, and then answers as `probe` says.
struct FakeProbe final : PermissionProbe {
    bool probe = true, display = true, preflight = false, grantOnRequest = false, trusted = true;
    int requests = 0;
    bool hold = false;
    std::optional<Resumer<bool>> held;

    ~FakeProbe() override {
        if (auto r = std::exchange(held, std::nullopt)) r->resume(probe);
    }
    // Every answer back to a new probe's.
    void reset() {
        probe = true, display = true, preflight = false, grantOnRequest = false, trusted = true;
        requests = 0;
        hold = false;
        held.reset();
        trustedAt = {};
        trustChecks = 0;
    }
    Task<bool> captureProbe() override {
        if (!hold) co_return probe;
        const bool answer = co_await withContinuation<bool>([this](Resumer<bool> r) { held.emplace(r); });
        co_return answer;
    }
    bool hasDisplayServerAccess() override { return display; }
    bool preflightScreenCapture() override { return preflight; }
    bool requestScreenCapture() override {
        ++requests;
        return grantOnRequest;
    }
    // With `trustedAt`, each accessibility check asks it, with the number of the check from 1.
    std::function<bool(int check)> trustedAt;
    int trustChecks = 0;
    bool isAccessibilityTrusted(bool) override {
        ++trustChecks;
        return trustedAt ? trustedAt(trustChecks) : trusted;
    }
};

struct FakeDesktop final : AppDesktop {
    std::vector<Alert> alerts;
    std::deque<int> answers; // the last button when the script runs out
    bool clipboardWorks = true;
    std::vector<QImage> copied;
    std::vector<QString> openedFolders, revealedFiles;
    int activations = 0;
    int modalAlerts = 0; // of `alerts`, those the caller waited for

    void activate() override { ++activations; }
    void showNotice(const Alert& alert) override { alerts.push_back(alert); }
    int runAlert(const Alert& alert) override {
        alerts.push_back(alert);
        ++modalAlerts;
        if (answers.empty()) return int(alert.buttons.size()) - 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool copyImage(const RasterImage& image) override {
        if (!clipboardWorks) return false;
        copied.push_back(image.qImage());
        return true;
    }
    bool fileManagerWorks = true;
    bool openFolder(const QString& folder) override {
        openedFolders.push_back(folder);
        return fileManagerWorks;
    }
    bool revealFile(const QString& file) override {
        revealedFiles.push_back(file);
        return fileManagerWorks;
    }
    // The last entry each window was given.
    std::map<const QWidget*, bool> taskbarEntries;
    void setTaskbarEntry(QWidget& window, bool shown) override { taskbarEntries[&window] = shown; }
};

struct FreeShim final : HotKeyShim {
    std::int32_t installHandler(Handler, HandlerRef* out) override {
        *out = reinterpret_cast<HandlerRef>(std::uintptr_t{1});
        return 0;
    }
    void removeHandler(HandlerRef) override {}
    std::int32_t registerHotKey(const HotKeyBinding&, std::uint32_t id, HotKeyRef* out) override {
        *out = reinterpret_cast<HotKeyRef>(std::uintptr_t{id});
        return 0;
    }
    void unregisterHotKey(HotKeyRef) override {}
};

// One environment per test, its settings and screenshots in a temporary folder.
class AppFixture {
public:
    explicit AppFixture(std::chrono::milliseconds flash = std::chrono::milliseconds(2500),
                        QString bundle = QStringLiteral("/opt/kestrapix/bin/kestrapix"),
                        const std::function<void(SettingsStore&)>& configure = {},
                        const std::function<void(AppServices&)>& customise = {})
        : applicationPath(std::move(bundle)) {
        AppServices services;
        services.defaults = std::make_shared<DefaultsStore>(dir.filePath(QStringLiteral("settings.json")));
        auto capture = std::make_unique<FakeCaptureService>();
        captures = capture.get();
        services.captureService = std::move(capture);
        auto fakeProbe = std::make_unique<FakeProbe>();
        probe = fakeProbe.get();
        PermissionHost host;
        host.applicationPath = [this] { return applicationPath; };
        host.buildVersion = [] { return QStringLiteral("7"); };
        host.applicationFolders = [this] { return applicationFolders; };
        host.openURL = [this](const QUrl& url) {
            openedURLs.push_back(url);
            return true;
        };
        host.startDetached = [this](const QString&, const QStringList&) {
            ++relaunches;
            return true;
        };
        host.quit = [] {};
        services.permissions = std::make_unique<PermissionBroker>(
            std::move(fakeProbe), std::make_shared<InMemoryMarkerStore>(), host);
        auto fakeDesktop = std::make_unique<FakeDesktop>();
        desktop = fakeDesktop.get();
        services.desktop = std::move(fakeDesktop);
        services.makeAreaSelection = [this](CaptureService&) {
            auto selector = std::make_unique<FakeAreaSelector>();
            area = selector.get();
            return selector;
        };
        services.makeHotKeyShim = [] { return std::unique_ptr<HotKeyShim>(new FreeShim); };
        services.showInTray = false;
        services.confirmationDuration = flash;
        // The X server's layout where there is one, as the application reads it; none offscreen.
        services.keyboardLayout = &XkbKeyboardLayout::current;
        if (customise) customise(services);
        env = std::make_unique<AppEnvironment>(std::move(services));
        // A folder setting names an existing folder; without one the real Pictures folder would be used.
        QDir().mkpath(folder());
        env->settings().setValue(Settings::screenshotFolder, Settings::Folder(folder()));
        if (configure) configure(env->settings());
        env->start();
    }

    QString folder() const { return dir.filePath(QStringLiteral("shots")); }
    SettingsStore& settings() { return env->settings(); }

    // Lets queued work run until `done` holds or a second has passed.
    template <class Done> bool spinUntil(Done done, int milliseconds = 1000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    void settle() {
        spinUntil([this] { return !env->captures().isCapturing(); });
    }

    QTemporaryDir dir;
    QString applicationPath;
    QStringList applicationFolders;
    FakeCaptureService* captures = nullptr;
    FakeAreaSelector* area = nullptr;
    FakeProbe* probe = nullptr;
    FakeDesktop* desktop = nullptr;
    std::vector<QUrl> openedURLs;
    int relaunches = 0;
    std::unique_ptr<AppEnvironment> env;
};

// The status menu's item with this title; none when there is no such item.
inline QAction* menuItem(AppFixture& app, const QString& title) {
    for (QAction* action : app.env->statusItem()->menu()->actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

} // namespace kp::test
