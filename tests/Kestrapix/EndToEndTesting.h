#pragma once
// The real kestrapix executable on the test X server: a private home for it, and a child process that
// ends with the test.

#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include "../ChildProcess.h"
#include "../EventPump.h"
#include "../X11TestClients.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace kp::test {

// A private home with the folders the application uses, and the environment that points it there.
struct Home {
    QTemporaryDir folder;
    QString config = folder.filePath("config"), shots = folder.filePath("shots");
    QString settingsFile = config + "/kestrapix/settings.json";

    Home() {
        const QString runtime = folder.filePath("runtime");
        QDir().mkpath(config + "/kestrapix");
        QDir().mkpath(runtime);
        QDir().mkpath(shots);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("XDG_CONFIG_HOME", config);
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("HOME", folder.path());
        environment.remove("QT_QPA_PLATFORM");
    }
    [[nodiscard]] QStringList keptSettingsFiles() const {
        return QDir(config + "/kestrapix").entryList({"settings.json.unreadable-*"}, QDir::Files);
    }
    // Captures go to `shots` as PNG files, delivered by `after`; `more` sets anything else.
    void configure(AfterCapture after, const std::function<void(SettingsStore&)>& more = {}) const {
        auto defaults = std::make_shared<DefaultsStore>(settingsFile);
        SettingsStore settings(defaults);
        settings.setValue(Settings::afterCapture, after);
        settings.setValue(Settings::saveFormat, SaveFormatSetting::png);
        settings.setValue(Settings::screenshotFolder, Settings::Folder(shots));
        if (more) more(settings);
    }
    // Starts the application with this home and `arguments`; its standard error goes to the test's unless
    // `prepare`, run just before the start, says otherwise.
    bool start(Child& app, const std::function<void(QProcess&)>& prepare = {},
               const QStringList& arguments = {}) const {
        app.process.setProcessEnvironment(environment);
        app.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (prepare) prepare(app.process);
        app.process.start(KESTRAPIX_EXECUTABLE, arguments);
        return app.process.waitForStarted();
    }
    // The socket a later launch reaches the running copy by, once it listens.
    [[nodiscard]] bool hasRunningCopy() const {
        return QFile::exists(environment.value("XDG_RUNTIME_DIR") + "/dev.kestrapix.Kestrapix.socket");
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// A private home and a running copy of the application in it, which reads its settings from there and
// saves its captures as PNG files into `home.shots`.
struct RunningApp {
    Home home;
    Child child;
    QProcess& process = child.process;

    static constexpr auto permanent = "/opt/kestrapix/Kestrapix.AppImage";
    static constexpr auto temporary = "/tmp/kestrapix-download/Kestrapix.AppImage";

    // The copy's own path decides whether it runs from a temporary folder (and shows its notice at
    // start-up), so the tests do not depend on where the build tree is.
    explicit RunningApp(AfterCapture after, const std::function<void(SettingsStore&)>& configure = {},
                        const QString& imagePath = permanent,
                        const std::function<void(QProcess&)>& prepare = {}) {
        home.configure(after, configure);
        home.environment.insert("APPIMAGE", imagePath);
        home.start(child, prepare);
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // The application's visible windows whose name matches, as xdotool finds them.
    [[nodiscard]] QStringList windows(const QString& name = {}) const {
        QStringList arguments{"search", "--all", "--onlyvisible", "--pid",
                              QString::number(process.processId())};
        if (!name.isEmpty()) arguments << "--name" << name;
        return xdotoolOutput(arguments).split(u'\n', Qt::SkipEmptyParts);
    }
    // The selection overlays cover whole displays; the application's other windows are smaller.
    [[nodiscard]] bool showsAnOverlay() const {
        const QStringList all = windows();
        return std::any_of(all.begin(), all.end(), [](const QString& window) {
            const QSize size = geometryOf(window).size();
            return size.width() >= 1920 && size.height() >= 1080;
        });
    }
    [[nodiscard]] QStringList screenshots() const {
        return QDir(home.shots).entryList({"*.png"}, QDir::Files, QDir::Name);
    }
};

// Drags the pointer over `area` with the first button held, from its top left to just past its bottom
// right.
inline bool dragOver(QRect area) {
    const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    return xdotool(QStringList{"mousemove"} + at(area.topLeft())) && xdotool({"mousedown", "1"}) &&
           xdotool(QStringList{"mousemove"} + at(area.center())) &&
           xdotool(QStringList{"mousemove"} + at(area.bottomRight() + QPoint(1, 1))) &&
           xdotool({"mouseup", "1"});
}

// A tray host at the bottom right of the screen, for the application's icon.
inline bool startTray(Child& tray) {
    tray.process.start("trayer",
                       {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "100"});
    return tray.process.waitForStarted();
}

// Shows a frameless window of the test's own at `geometry` and waits until the screen shows `colour` at
// `probe`; false when it never does.
inline bool showOnScreen(QWidget& window, QRect geometry, QPoint probe, QColor colour) {
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(geometry);
    window.show();
    return pumpUntil(
        [&] {
            const QImage pixel =
                QGuiApplication::primaryScreen()->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage();
            return !pixel.isNull() && pixel.pixelColor(0, 0).rgb() == colour.rgb();
        },
        10000);
}

} // namespace kp::test
