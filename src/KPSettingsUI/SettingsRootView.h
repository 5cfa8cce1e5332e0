/*
 * Gives the window one widget to embed and its callers typed access to the individual panes,
 * without casting tab pages. The store, the hot key centre and the permission bridge are taken by
 * reference and stay the caller's.
 */
#pragma once
// The settings window's content: one tab per pane, starting on General.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "KPPersistence/SettingsStore.h"
#include "KPSettingsUI/AboutInfo.h"
#include "KPSettingsUI/HotkeysPane.h"
#include "KPSettingsUI/SettingsPermissionBridge.h"

#include <QTabWidget>
#include <QWidget>

namespace kp {

// Pointers need no more than these declarations; HotkeysPane.h is included as well because the
// constructor names its nested CommandLines.
class AboutPane;
class AdvancedPane;
class EditorPane;
class GeneralPane;
class HotkeysPane;
class PermissionsPane;

class SettingsRootView final : public QWidget {
    Q_OBJECT

public:
    // Values are tab indexes, so tabs()->setCurrentIndex(SettingsRootView::editor) opens index 2.
    // A new pane needs its place both here and in the constructor's table.
    enum Tab { general, shortcuts, editor, advanced, permissions, about };

    SettingsRootView(SettingsStore& settings, HotKeyCenter& hotKeys, SettingsPermissionBridge& permissions,
                     AboutInfo about, KeyboardLayoutSource keyboardLayout = {},
                     HotkeysPane::CommandLines commandLines = {}, QWidget* parent = nullptr);

    [[nodiscard]] QTabWidget* tabs() const { return tabs_; }
    [[nodiscard]] GeneralPane* generalPane() const { return general_; }
    [[nodiscard]] HotkeysPane* hotkeysPane() const { return hotkeys_; }
    [[nodiscard]] EditorPane* editorPane() const { return editor_; }
    [[nodiscard]] AdvancedPane* advancedPane() const { return advanced_; }
    [[nodiscard]] PermissionsPane* permissionsPane() const { return permissions_; }
    [[nodiscard]] AboutPane* aboutPane() const { return about_; }

    // The tabs' size in a window of its preferred size; they follow the window's size.
    static constexpr QSize tabSize{600, 520};

private:
    // Set once in the constructor and owned through Qt's parent chain, so nothing here deletes
    // them.
    QTabWidget* tabs_ = nullptr;
    GeneralPane* general_ = nullptr;
    HotkeysPane* hotkeys_ = nullptr;
    EditorPane* editor_ = nullptr;
    AdvancedPane* advanced_ = nullptr;
    PermissionsPane* permissions_ = nullptr;
    AboutPane* about_ = nullptr;
};

} // namespace kp
