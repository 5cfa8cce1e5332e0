// The bridge and the clipboard on the real X server of the test session: two monitors of 1920 x 1080.
#include "KPImaging/ImageCodec.h"
#include "KPX11/ClipboardWriter.h"
#include "KPX11/DesktopBridge.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

namespace kp {
namespace {

// The expected names, order and sizes are those of the test session's monitors, so this fails on
// any other desktop. Both are at scale 1 there, which is why frames and native geometry hold the
// same numbers.
TEST(DesktopX11, TopologyComesFromTheRandRMonitors) {
    const DesktopLayout layout = DesktopBridge::currentLayout();
    const auto& displays = layout.topology.displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].frame(), ScreenRect(0, 0, 1920, 1080));
    EXPECT_EQ(displays[1].frame(), ScreenRect(1920, 0, 1920, 1080));
    EXPECT_TRUE(displays[0].isPrimary());
    EXPECT_NE(displays[0].displayID(), displays[1].displayID());
    EXPECT_EQ(displays[0].localizedName(), "KP-LEFT");
    // Name-based UUIDs: present, distinct, and stable from one look to the next.
    ASSERT_TRUE(displays[0].uuid() && displays[1].uuid());
    EXPECT_NE(*displays[0].uuid(), *displays[1].uuid());
    EXPECT_EQ(DesktopBridge::uuidString(displays[1].displayID()), displays[1].uuid());
    EXPECT_EQ(displays[0].uuid()->size(), 36u);
    EXPECT_EQ(layout.nativeGeometry(displays[1].displayID()), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(DesktopBridge::nativeGeometry(displays[0].displayID()), QRect(0, 0, 1920, 1080));

    QScreen* right = DesktopBridge::screen(displays[1]);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->name(), "KP-RIGHT");
    EXPECT_EQ(DesktopBridge::displayID(right), displays[1].displayID());
    // An identifier that belongs to no monitor gives nullopt, not an invented UUID.
    EXPECT_EQ(DesktopBridge::uuidString(12345), std::nullopt);
}

TEST(DesktopX11, PointerLocationIsInScreenSpace) {
    QCursor::setPos(2500, 300);
    QElapsedTimer timer;
    timer.start();
    // The pointer move goes through the server, so Qt may report the old position for a while.
    // Events are processed until the new one shows, for at most two seconds; after that the check
    // below decides.
    while (QCursor::pos() != QPoint(2500, 300) && timer.elapsed() < 2000)
        QCoreApplication::processEvents();
    const DisplayTopology t = DesktopBridge::currentTopology();
    EXPECT_EQ(DesktopBridge::mouseLocation(t), ScreenPoint(2500, 300));
}

TEST(DesktopX11, ClipboardServesOnlyThePNGToAnotherProcess) {
    QImage source(40, 30, QImage::Format_RGBA8888_Premultiplied);
    // The factors keep the channels below 256, at most 39 * 6 = 234 and 29 * 8 = 232, so
    // neighbouring pixels differ and a shifted or flipped image would not match.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            source.setPixel(x, y, qRgba(x * 6, y * 8, 100, 255));
    const RasterImage image(source, PixelScale(1));
    // Text is put there first so that the check for text/plain below proves the copy replaced the
    // old contents.
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));

    auto copied = ClipboardWriter::copy(image);
    ASSERT_TRUE(copied) << ClipboardWriter::message(copied.error()).toStdString();
    EXPECT_EQ(*copied, static_cast<std::size_t>(ImageCodec::encode(image, ImageFormat::png, 0.9)->size()));

    // Another process reads the selection while our event loop serves it.
    auto read = [](const QStringList& arguments) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), arguments);
        QElapsedTimer timer;
        timer.start();
        // This process owns the selection and must answer the requests of xclip. One long blocking
        // wait would leave both waiting for each other, so short waits alternate with event
        // processing, for ten seconds at most.
        while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            xclip.waitForFinished(5);
        }
        return xclip.readAllStandardOutput();
    };
    const QByteArray targets = read({"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("image/png"));
    EXPECT_FALSE(targets.contains("text/plain"));
    EXPECT_FALSE(targets.contains("image/bmp"));
    const QByteArray png = read({"-selection", "clipboard", "-t", "image/png", "-o"});
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    // Closing writes out the buffered bytes, which must be on disk before the decoder opens the
    // file by its path.
    file.close();
    auto decoded = ImageCodec::decode(path.toStdString(), PixelScale(1));
    ASSERT_TRUE(decoded);
    // The decoder may choose another pixel format, so the image is converted before comparing. PNG
    // is lossless and the source is opaque, so the pixels must match exactly.
    EXPECT_EQ(decoded->qImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied), source);
}

} // namespace
} // namespace kp
