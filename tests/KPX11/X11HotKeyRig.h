#pragma once

// A hot-key centre that grabs on the test's X server, over the settings of a private folder.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingsStore.h"
#include "KPX11/X11HotKeyShim.h"
#include "KPX11/X11Session.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kp::test {

struct X11HotKeyRig {
    // Call from SetUp, under ASSERT_NO_FATAL_FAILURE: the grabs need the xcb platform.
    void startCenter() {
        ASSERT_TRUE(X11Session::fromApplication().has_value()) << "needs the xcb platform";
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_shared<DefaultsStore>(dir.filePath("settings.json"));
        settings = std::make_unique<SettingsStore>(defaults);
        center = std::make_unique<HotKeyCenter>(*settings, std::make_unique<X11HotKeyShim>());
    }

    QTemporaryDir dir;
    std::shared_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<HotKeyCenter> center;
};

} // namespace kp::test
