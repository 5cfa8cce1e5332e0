#pragma once
// The test's side of scripts/wharness: programs run as the session's user, sway's own commands, the
// status item's menu on the session bus, and a private home for the application in a folder both sides
// may write.

#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include "../ChildProcess.h"
#include "../EventPump.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kp::test {

// Starts `program` as the session's user, in `environment` (the test's own, less its offscreen platform).
inline void startAsUser(QProcess& process, const QString& program, const QStringList& arguments,
                        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    QStringList command = qEnvironmentVariable("KP_WAYLAND_RUN_AS").split(u' ', Qt::SkipEmptyParts);
    command << program << arguments;
    process.start(command.front(), command.mid(1));
}

// Where each thread of a process that should have ended is, for a failure's message: where gdb is installed.
inline std::string threadsOf(qint64 pid) {
    if (QStandardPaths::findExecutable("gdb").isEmpty()) return "(no gdb to show where it is)";
    QProcess gdb;
    // An attach that fails says why on its error channel.
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start("gdb", {"-p", QString::number(pid), "-batch", "-ex", "thread apply all bt"});
    gdb.waitForFinished(60000);
    return gdb.readAllStandardOutput().toStdString();
}

// Waits for `process` to end while the test's event loop runs. The loop may take the end in first, and
// waitForFinished is false for a process that has already finished.
inline bool pumpUntilFinished(QProcess& process, int milliseconds) {
    return pumpUntil([&] { return process.state() == QProcess::NotRunning || process.waitForFinished(10); },
                     milliseconds);
}

inline bool runAsUser(const QString& program, const QStringList& arguments) {
    QProcess process;
    startAsUser(process, program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The session bus, or another bus where the test set one.
inline QStringList busArguments() {
    const QString address = qEnvironmentVariable("KP_TEST_BUS_ADDRESS");
    return address.isEmpty() ? QStringList{"--session"} : QStringList{"--address", address};
}

// The test's event loop keeps running meanwhile: a service of the test's own may be what the program asks.
inline QByteArray output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    pumpUntilFinished(process, 10000);
    return process.readAllStandardOutput();
}

inline bool sway(const QString& command) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start("swaymsg", {command});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The session's pointer: the headless seat has none until a virtual one joins it. Positions are global
// layout coordinates; each command returns once the compositor has it.
class Pointer {
public:
    // `layout`: the size of the outputs' layout in logical pixels, which absolute positions are given in.
    explicit Pointer(QSize layout = defaultLayout()) {
        startAsUser(process_, KP_VIRTUAL_POINTER,
                    {QString::number(layout.width()), QString::number(layout.height())});
        ready_ = answered();
    }
    // The harness's two 1920 × 1080 outputs side by side, both at the session's scale.
    static QSize defaultLayout() {
        const int scale = qEnvironmentVariableIntValue("KP_WAYLAND_SCALE") > 1 ? 2 : 1;
        return {3840 / scale, 1080 / scale};
    }
    ~Pointer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    bool isReady() const { return ready_; }
    bool move(QPoint to) { return send(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y())); }
    bool click(QPoint at) { return move(at) && send("press") && send("release"); }
    // In steps, as a hand moves: an overlay follows motion, not jumps alone.
    bool drag(QPoint from, QPoint to) {
        bool ok = move(from) && send("press");
        for (int i = 1; ok && i <= 8; ++i) {
            pump(30);
            ok = move(from + (to - from) * i / 8);
        }
        pump(100);
        return ok && send("release");
    }

    // Without waiting for the compositor: for a caller inside a bus call, which must not run the event loop.
    void post(const QString& command) {
        process_.write(command.toUtf8() + '\n');
        ++unanswered_;
    }

private:
    bool send(const QString& command) {
        post(command);
        while (unanswered_ > 0)
            if (!answered()) return false;
        return true;
    }
    bool answered() {
        --unanswered_;
        return pumpUntil([&] { return process_.canReadLine() || process_.waitForReadyRead(10); }, 5000) &&
               process_.readLine().trimmed() == "ok";
    }
    QProcess process_;
    int unanswered_ = 1; // the helper's own once it joined the seat
    bool ready_ = false;
};

// Keys through the virtual keyboard, as wtype names them: modifiers, then the key.
inline bool keys(const QStringList& modifiers, const QString& key) {
    // The virtual keyboard appears with the command: a pause first lets the focused program take it up.
    QStringList arguments{"-s", "500"};
    for (const QString& m : modifiers)
        arguments << "-M" << m;
    arguments << "-k" << key;
    for (const QString& m : modifiers)
        arguments << "-m" << m;
    return runAsUser("wtype", arguments);
}

// Every window sway shows, by the name it carries (app_id, else title), with its place in the layout.
struct ShownWindow {
    QString appID, title;
    QRect rect;
    bool fullscreen = false;
};

inline void collectWindows(const QJsonObject& node, std::vector<ShownWindow>& into) {
    if (node.contains("pid") && node.value("visible").toBool()) {
        const QJsonObject r = node.value("rect").toObject();
        into.push_back({node.value("app_id").toString(), node.value("name").toString(),
                        QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                              r.value("height").toInt()),
                        node.value("fullscreen_mode").toInt() != 0});
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(children).toArray())
            collectWindows(child.toObject(), into);
}

inline std::vector<ShownWindow> shownWindows() {
    std::vector<ShownWindow> windows;
    collectWindows(QJsonDocument::fromJson(output("swaymsg", {"-r", "-t", "get_tree"})).object(), windows);
    return windows;
}

inline std::optional<QRect> windowTitled(const QString& title) {
    for (const ShownWindow& w : shownWindows())
        if (w.title == title) return w.rect;
    return std::nullopt;
}

// The application's status item: its bus name and the object path of its menu.
struct StatusItem {
    QString service, menu;
};

inline std::optional<StatusItem> statusItem(std::optional<QString> registered = std::nullopt) {
    const QString items =
        registered
            ? "'" + *registered + "'"
            : QString::fromUtf8(output(
                  "gdbus",
                  QStringList{"call"} + busArguments() +
                      QStringList{"--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                                  "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                                  "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"}));
    const auto item = QRegularExpression("'(:[0-9.]+)(/[^']*)'").match(items);
    if (!item.hasMatch()) return std::nullopt;
    const QString menu = QString::fromUtf8(
        output("gdbus",
               QStringList{"call"} + busArguments() +
                   QStringList{"--dest", item.captured(1), "--object-path", item.captured(2), "--method",
                               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"}));
    const auto path = QRegularExpression("objectpath '([^']+)'").match(menu);
    if (!path.hasMatch()) return std::nullopt;
    return StatusItem{item.captured(1), path.captured(1)};
}

// The labels of the status item's menu, as a tray shows them.
inline QString menuLayout(const StatusItem& item) {
    return QString::fromUtf8(
        output("gdbus", QStringList{"call"} + busArguments() +
                            QStringList{"--dest", item.service, "--object-path", item.menu, "--method",
                                        "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"}));
}

// Clicks the menu entry whose label begins with `label`, as a tray does; false when there is none.
inline bool clickMenuEntry(const StatusItem& item, const QString& label) {
    const QString layout = menuLayout(item);
    const auto entry =
        QRegularExpression("\\((\\d+), \\{[^}]*'label': <'" + QRegularExpression::escape(label))
            .match(layout);
    if (!entry.hasMatch()) return false;
    QProcess click;
    click.start("gdbus", QStringList{"call"} + busArguments() +
                             QStringList{"--dest", item.service, "--object-path", item.menu, "--method",
                                         "com.canonical.dbusmenu.Event", "--", entry.captured(1), "clicked",
                                         "<0>", "0"});
    click.setStandardOutputFile(QProcess::nullDevice());
    // As long as the bus's own wait for the answer: an application slowed by a loaded machine still
    // answers, and a second click would run the command twice.
    return pumpUntilFinished(click, 30000) && click.exitCode() == 0;
}

// A home for the application that the session's user may write, and its settings.
struct Home {
    QTemporaryDir folder{qEnvironmentVariable("KP_WAYLAND_SHARE") + "/home-XXXXXX"};
    QString config = folder.filePath("config"), shots = folder.filePath("shots");
    QString settingsFile = config + "/kestrapix/settings.json";

    Home() {
        QDir().mkpath(config + "/kestrapix");
        QDir().mkpath(shots);
        openUp();
    }
    void configure(AfterCapture after) const {
        {
            auto defaults = std::make_shared<DefaultsStore>(settingsFile);
            SettingsStore settings(defaults);
            settings.setValue(Settings::afterCapture, after);
            settings.setValue(Settings::saveFormat, SaveFormatSetting::png);
            settings.setValue(Settings::screenshotFolder, Settings::Folder(shots));
        }
        openUp();
    }
    // Everything here belongs to the test (root): the session's user gets to write it too.
    void openUp() const { QProcess::execute("chmod", {"-R", "a+rwX", folder.path()}); }
    QProcessEnvironment environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CONFIG_HOME", config);
        e.insert("XDG_STATE_HOME", folder.filePath("state"));
        e.insert("HOME", folder.path());
        // The sanitizers' leak check needs ptrace, which an unprivileged user may not use here.
        e.insert("ASAN_OPTIONS", e.value("ASAN_OPTIONS") + ":detect_leaks=0");
        return e;
    }
    QStringList savedFiles() const { return QDir(shots).entryList({"*.png"}, QDir::Files, QDir::Name); }
    // The input grant the application keeps between runs, as its user left it.
    QString grantFile() const { return folder.filePath("state/kestrapix/input-grant"); }
    QString keptGrant() const {
        QFile file(grantFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace kp::test
