#pragma once
// The real kestrapix executable on the test X server: a private home for it, and a child process that
// ends with the test.

#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include "../EventPump.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

namespace kp::test {

struct Child {
    QProcess process;
    ~Child() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(1000);
    }
};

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
    // Starts the application with this home; its standard error goes to the test's unless `prepare`, run
    // just before the start, says otherwise.
    bool start(Child& app, const std::function<void(QProcess&)>& prepare = {}) const {
        app.process.setProcessEnvironment(environment);
        app.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (prepare) prepare(app.process);
        app.process.start(KESTRAPIX_EXECUTABLE, {});
        return app.process.waitForStarted();
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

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
