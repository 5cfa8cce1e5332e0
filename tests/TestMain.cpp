// Shared main of the test executables: a QApplication exists for the whole run, so that tests may
// paint, lay out text and open windows. Listing the tests creates none (no display is needed then).
#include "KPLog/Log.h"

#include <QApplication>
#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}
