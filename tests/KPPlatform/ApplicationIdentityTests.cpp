// The application's icon: built into the program at every size, and shipped beside a desktop entry that
// names it, so the desktop finds one picture under one name.
#include "KPPlatform/ApplicationIdentity.h"

#include <QFile>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

namespace kp {
namespace {

constexpr int sides[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

TEST(ApplicationIdentity, TheIconComesAtEverySizeItIsInstalledAt) {
    const QIcon icon = ApplicationIdentity::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int side : sides) {
        const QImage image = icon.pixmap(side, side).toImage();
        EXPECT_EQ(image.size(), QSize(side, side)) << side;
        // Opaque in the middle, clear at the very corner: a picture, not an empty square.
        EXPECT_EQ(image.pixelColor(side / 2, side / 2).alpha(), 255) << side;
        EXPECT_LT(image.pixelColor(0, 0).alpha(), 64) << side;
    }
}

TEST(ApplicationIdentity, TheDesktopEntryNamesTheInstalledIcon) {
    const QString data = QStringLiteral(KP_SOURCE_DIR "/data/");
    QSettings entry(data + QStringLiteral("dev.kestrapix.Kestrapix.desktop"), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString name = entry.value(QStringLiteral("Icon")).toString();
    EXPECT_EQ(name, QStringLiteral("dev.kestrapix.Kestrapix"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("kestrapix"));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("icons/hicolor/scalable/apps/") + name + ".svg"));
    for (int side : sides) {
        const QString png =
            data + QStringLiteral("icons/hicolor/%1x%1/apps/").arg(side) + name + QStringLiteral(".png");
        EXPECT_EQ(QImage(png).size(), QSize(side, side)) << png.toStdString();
    }
}

// Whether this process has loaded one of Qt's image format plugins.
bool imageFormatPluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/plugins/imageformats/");
}

TEST(ApplicationIdentity, TheIconIsReadWithoutLoadingTheImageFormatPlugins) {
    // They cost more than a start of the application's window system does, for a format Qt reads itself.
    if (imageFormatPluginLoaded()) GTEST_SKIP() << "an earlier test in this process loaded them";
    ASSERT_FALSE(ApplicationIdentity::applicationIcon().isNull());
    EXPECT_FALSE(imageFormatPluginLoaded());
}

} // namespace
} // namespace kp
