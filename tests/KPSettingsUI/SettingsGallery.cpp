// Not a test: shows the settings window with each pane in turn and saves a picture of each, for a person
// to look at. SettingsGallery OUTPUT_FOLDER
#include "KPSettingsUI/HotkeysPane.h"
#include "KPSettingsUI/PermissionsPane.h"
#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "SettingsTesting.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>

// Builds the real settings window over a fake shim and a fake bridge, with settings kept in a
// temporary folder, so the user's own settings stay untouched.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir dir;
    auto defaults = std::make_shared<kp::DefaultsStore>(dir.filePath(QStringLiteral("settings.json")));
    kp::SettingsStore settings(defaults);
    kp::test::FakeShim::State shim;
    // Another program holds the fullscreen keys, so the Shortcuts pane shows its mark.
    const kp::HotKeyBinding held = *kp::HotKeyIDs::defaultBinding(kp::HotKeyID::captureFullscreen);
    // The keys are marked as taken before HotKeyCenter is built on this state, so its first
    // registration already meets them.
    shim.taken.insert({held.keyCode, held.modifiers});
    kp::HotKeyCenter hotKeys(settings, std::make_unique<kp::test::FakeShim>(shim));
    kp::test::FakeBridge bridge;
    bridge.screenRecording = QStringLiteral("Granted and working");
    kp::AboutInfo about = kp::AboutInfo::current();
    about.build = QStringLiteral("1");
    kp::SettingsWindowController controller(settings, hotKeys, bridge, about);
    controller.window()->move(20, 20);
    controller.present();
    kp::test::pump(300);
    auto* tabs = controller.rootView()->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Hands a binding straight to the pane without any key events, so the picture shows how
        // the pane responds to it.
        if (i == kp::SettingsRootView::shortcuts)
            controller.rootView()->hotkeysPane()->capture(
                kp::HotKeyBinding(18, kp::HotKeyBinding::ctrl | kp::HotKeyBinding::shift),
                kp::HotKeyID::captureArea);
        // Runs the diagnostics first, because the report stays hidden until then.
        if (i == kp::SettingsRootView::permissions)
            controller.rootView()->permissionsPane()->runDiagnostics();
        // Gives the pane time to lay itself out and paint before it is grabbed. The pictures are
        // numbered by tab index, starting with pane-0.png.
        kp::test::pump(400);
        controller.window()->grab().save(QDir(out).filePath(QStringLiteral("pane-%1.png").arg(i)));
    }
    // An optional second argument keeps the window open a while longer; text that is not a number
    // counts as 0.
    if (argc > 2) kp::test::pump(QString::fromLocal8Bit(argv[2]).toInt());
    return 0;
}
