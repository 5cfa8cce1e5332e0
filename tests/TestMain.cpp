// Shared main of the test executables: a QApplication exists for the whole run, so that tests may
// paint, lay out text and open windows. Listing the tests creates none (no display is needed then).
#include "KPLog/Log.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Messages read as the application writes them.
    kp::installLogHandler();
    std::unique_ptr<QApplication> app;
    if (!listing) app = std::make_unique<QApplication>(argc, argv);
    // The offscreen platform, unlike the desktop's, names no folders to look for icon themes in: without
    // them the editor's themed icons would all be empty in the tests.
    if (QStringList paths = app ? QIcon::themeSearchPaths() : QStringList();
        app && std::ranges::all_of(paths, [](const QString& path) { return path.startsWith(u':'); })) {
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            paths << QDir(data).filePath(QStringLiteral("icons"));
        QIcon::setThemeSearchPaths(paths);
    }
    return RUN_ALL_TESTS();
}
