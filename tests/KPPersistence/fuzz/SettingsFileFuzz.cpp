// The settings file on arbitrary bytes: loading never fails the program (an unreadable file is moved
// aside), every setting reads, resets never throw, and what the store writes back reads again as it was.
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// In memory where there is such a file system: every input is written, locked and synced.
QTemporaryDir* folder = nullptr;

QString settingsPath() {
    return folder->filePath(QStringLiteral("kestrapix/settings.json"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/kestrapix-fuzz-XXXXXX"));
    folder = &dir;
    QDir().mkpath(folder->filePath(QStringLiteral("kestrapix")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kp;
    // Files moved aside by earlier inputs: not wanted, and they would use up the names of one second.
    QDir kestrapix(folder->filePath(QStringLiteral("kestrapix")));
    for (const QString& name : kestrapix.entryList(QDir::Files))
        kestrapix.remove(name);
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    auto defaults = std::make_shared<DefaultsStore>(settingsPath());
    SettingsStore settings(defaults);
    (void)settings[Settings::saveFormat];
    (void)settings[Settings::jpegQuality];
    (void)settings[Settings::downscaleRetina];
    (void)settings[Settings::filenameTemplate];
    (void)settings[Settings::screenshotFolder];
    (void)settings.isCustomised(Settings::afterCapture);
    settings.reset(Settings::afterCapture);
    settings.setValue(Settings::jpegQuality, 0.5);

    // What was written reads back the same, without being moved aside.
    const auto before = defaults->persistentDomain(defaults->domainName());
    DefaultsStore reread(settingsPath());
    if (reread.persistentDomain(reread.domainName()) != before) std::abort();
    settings.resetAll();
    return 0;
}
