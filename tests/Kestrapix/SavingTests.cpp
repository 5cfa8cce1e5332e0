// Saving off the main thread: a save held on its worker leaves the event loop turning, the capture guard
// still holds until the file is in place, and neither a closed editor nor the end of the environment loses
// the image being written.
#include "AppTesting.h"

#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPExport/Exporter.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

using namespace std::chrono_literals;

namespace kp {
namespace {

using test::AppFixture;

// The exporter, held before it writes until the test lets it go; a save that never gets the word fails
// rather than hanging the test.
struct HeldSaver {
    std::counting_semaphore<8> go{0};
    std::atomic<int> started{0};
    std::atomic<bool> ranOnMainThread{false};

    ImageSaver saver() {
        return [this](const SaveJob& job) -> SaveOutcome {
            ranOnMainThread = ranOnMainThread || QThread::currentThread() == qApp->thread();
            ++started;
            if (!go.try_acquire_for(10s))
                return std::unexpected(
                    ExportError::writeFailed(job.folder, std::make_error_code(std::errc::timed_out)));
            return Exporter::save(job.image, job.folder, job.format, job.downscaleToOneX, job.nameTemplate,
                                  job.jpegQuality);
        };
    }
};

QStringList savedFiles(AppFixture& app) {
    return QDir(app.folder()).entryList(QDir::Files);
}

TEST(BackgroundSave, TheEventLoopTurnsWhileACaptureIsWrittenAndTheGuardHoldsUntilItIsInPlace) {
    HeldSaver held;
    AppFixture app(2500ms, QStringLiteral("/opt/kestrapix/bin/kestrapix"), {},
                   [&](AppServices& services) { services.saveImage = held.saver(); });
    app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);

    app.env->captures().captureFullscreen();
    ASSERT_TRUE(app.spinUntil([&] { return held.started == 1; }));
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    EXPECT_TRUE(app.spinUntil([&] { return fired; }));
    EXPECT_NE(app.env->trayMenu().buildMenu(), nullptr);
    EXPECT_TRUE(app.env->captures().isCapturing());
    EXPECT_EQ(app.env->delivery().savesInProgress(), 1);
    app.env->captures().captureFullscreen(); // refused by the guard: still one capture
    EXPECT_EQ(app.captures->requests.size(), 1u);
    EXPECT_TRUE(app.env->statusItem()->title().isEmpty()); // no confirmation before the file is there
    EXPECT_TRUE(savedFiles(app).isEmpty());

    held.go.release();
    app.settle();
    const QStringList saved = savedFiles(app);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(app.env->statusItem()->title(), u' ' + saved.front());
    EXPECT_FALSE(held.ranOnMainThread);
    EXPECT_EQ(app.env->delivery().savesInProgress(), 0);
}

TEST(BackgroundSave, AnEditorClosedMidSaveStillHasItsImageSavedAndConfirmed) {
    HeldSaver held;
    AppFixture app(2500ms, QStringLiteral("/opt/kestrapix/bin/kestrapix"), {},
                   [&](AppServices& services) { services.saveImage = held.saver(); });
    app.settings().setValue(Settings::saveFormat, SaveFormatSetting::png);
    EditorWindowController& editor = app.env->windows().openEditor(test::result(Qt::blue));
    editor.run(*EditorCommands::commandFor("saveImage"));
    ASSERT_TRUE(app.spinUntil([&] { return held.started == 1; }));
    editor.window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(app.env->windows().openEditorCount(), 0u);

    held.go.release();
    ASSERT_TRUE(app.spinUntil([&] { return !app.env->statusItem()->title().isEmpty(); }));
    const QStringList saved = savedFiles(app);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(QImage(QDir(app.folder()).filePath(saved.front())).pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(app.env->statusItem()->title(), u' ' + saved.front());
    EXPECT_EQ(QFileInfo(*app.env->confirmations().lastReceiptURL()).fileName(), saved.front());
}

TEST(BackgroundSave, TheEnvironmentEndsOnlyOnceTheSaveRunningIsWritten) {
    HeldSaver held;
    AppFixture app(2500ms, QStringLiteral("/opt/kestrapix/bin/kestrapix"), {},
                   [&](AppServices& services) { services.saveImage = held.saver(); });
    app.settings().setValue(Settings::afterCapture, AfterCapture::saveOnly);
    app.env->captures().captureFullscreen();
    ASSERT_TRUE(app.spinUntil([&] { return held.started == 1; }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        held.go.release();
    });
    app.env.reset();
    releaser.join();
    EXPECT_EQ(savedFiles(app).size(), 1);
    app.spinUntil([] { return false; }, 50); // what the ended tasks left queued runs against nothing
}

} // namespace
} // namespace kp
