#pragma once
// Owns the one settings window: built once, hidden (not destroyed) when closed, and brought back where it
// was by present(). Nothing is applied when it closes: every pane stores each change as it is made.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPPersistence/SettingsStore.h"
#include "KPSettingsUI/AboutInfo.h"
#include "KPSettingsUI/SettingsPermissionBridge.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>

class QMenuBar;

namespace kp {

class SettingsRootView;

class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    SettingsWindowController(SettingsStore& settings, HotKeyCenter& hotKeys,
                             SettingsPermissionBridge& permissions, AboutInfo about = AboutInfo::current(),
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Runs when the window is about to close.
    std::function<void()> onClose;

    // Shows the window, raised and active.
    void present();

    [[nodiscard]] QWidget* window() const { return window_.get(); }
    // Puts the application's menu bar above the panes; the window grows by its height.
    void setMenuBar(QMenuBar* menuBar);
    [[nodiscard]] SettingsRootView* rootView() const { return root_; }

    static inline const QString title = QStringLiteral("Kestrapix Settings");
    static constexpr QSize contentSize{620, 560};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsStore& settings_;
    HotKeyCenter& hotKeys_;
    SettingsPermissionBridge& permissions_;
    std::unique_ptr<QWidget> window_;
    SettingsRootView* root_ = nullptr;
};

} // namespace kp
