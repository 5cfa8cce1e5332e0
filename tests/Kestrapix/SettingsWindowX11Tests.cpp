// The settings window as the application opens it on the X server, where the desktop's icon themes are.
#include "AppTesting.h"

#include "KPSettingsUI/SettingsRootView.h"
#include "KPSettingsUI/SettingsWindowController.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QTabWidget>

namespace kp {
namespace {

TEST(SettingsWindow, theTabsHaveTheirIconsBeforeAnyEditorOpens) {
    QIcon::setThemeName(QString()); // as a fresh process starts
    test::AppFixture app;
    app.env->windows().showSettings();
    ASSERT_EQ(app.env->windows().openEditorCount(), 0u);
    QTabWidget* tabs = app.env->windows().settingsWindow()->rootView()->tabs();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << tabs->tabText(i).toStdString();
}

} // namespace
} // namespace kp
