/*
 * Builds the six panes once, in the constructor, and puts each on its own tab. Each pane is given
 * just the services it works on, and those passed by value are moved on to the one pane that uses
 * them. Widgets are created without a parent; the layout and addTab() adopt them, so they are
 * deleted with this view.
 */
#include "KPSettingsUI/SettingsRootView.h"

#include "KPSettingsUI/AboutPane.h"
#include "KPSettingsUI/AdvancedPane.h"
#include "KPSettingsUI/EditorPane.h"
#include "KPSettingsUI/GeneralPane.h"
#include "KPSettingsUI/HotkeysPane.h"
#include "KPSettingsUI/PaneForm.h"
#include "KPSettingsUI/PermissionsPane.h"

#include <QTabBar>
#include <QVBoxLayout>

namespace kp {

SettingsRootView::SettingsRootView(SettingsStore& settings, HotKeyCenter& hotKeys,
                                   SettingsPermissionBridge& permissions, AboutInfo about,
                                   KeyboardLayoutSource keyboardLayout,
                                   HotkeysPane::CommandLines commandLines, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(false);
    // Every tab as wide as its icon and title: none is cut short, and the bar does not scroll.
    tabs_->setUsesScrollButtons(false);
    // The row of tabs therefore sets the least width of the view, which SettingsWindowController
    // takes into account in the window's minimum size.
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setExpanding(false);
    layout->addWidget(tabs_);

    general_ = new GeneralPane(settings);
    hotkeys_ = new HotkeysPane(hotKeys, std::move(keyboardLayout), std::move(commandLines));
    editor_ = new EditorPane(settings);
    advanced_ = new AdvancedPane(settings);
    permissions_ = new PermissionsPane(permissions);
    about_ = new AboutPane(settings, std::move(about));
    struct Entry {
        QWidget* pane;
        const char* title;
        const char* icon; // the freedesktop icon name
    };
    // The order must match the Tab enumeration, whose values serve as tab indexes: Permissions is
    // the fifth row and Tab::permissions is 4.
    const Entry entries[] = {
        {general_, "General", "preferences-system"},
        {hotkeys_, "Shortcuts", "preferences-desktop-keyboard"},
        {editor_, "Editor", "transform-crop"},
        {advanced_, "Advanced", "preferences-other"},
        {permissions_, "Permissions", "security-high"},
        {about_, "About", "help-about"},
    };
    // An icon missing from the theme comes back empty, and the tab then shows its title alone.
    for (const Entry& entry : entries)
        tabs_->addTab(entry.pane, QIcon::fromTheme(QString::fromLatin1(entry.icon)),
                      QString::fromLatin1(entry.title));
    tabs_->setCurrentIndex(general);
    PaneForm::leaveWheelToScrolling(this);
}

} // namespace kp
