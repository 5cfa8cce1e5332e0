#pragma once
// The settings window and its panes. The window deletes itself once it has closed, and this with it:
// whoever keeps one holds it by QPointer. Nothing is applied when it closes: every pane stores each change
// as it is made.

#include "KPHotKeys/HotKeyCenter.h"
#include "KPHotKeys/KeyboardLayout.h"
#include "KPPersistence/SettingsStore.h"
#include "KPSettingsUI/AboutInfo.h"
#include "KPSettingsUI/HotkeysPane.h"
#include "KPSettingsUI/SettingsPermissionBridge.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenuBar;
class QScreen;

namespace kp {

class SettingsRootView;

class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    SettingsWindowController(SettingsStore& settings, HotKeyCenter& hotKeys,
                             SettingsPermissionBridge& permissions, AboutInfo about = AboutInfo::current(),
                             KeyboardLayoutSource keyboardLayout = {},
                             HotkeysPane::CommandLines commandLines = {});
    ~SettingsWindowController() override;
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Runs when the window is about to close.
    std::function<void()> onClose;

    // Shows the window, raised and active.
    void present();

    [[nodiscard]] QWidget* window() const { return window_.data(); }
    // Puts the application's menu bar above the panes; the window grows by its height, as far as the
    // screen has room.
    void setMenuBar(QMenuBar* menuBar);
    [[nodiscard]] SettingsRootView* rootView() const { return root_; }

    static inline const QString title = QStringLiteral("Kestrapix Settings");
    // The size the window opens at, where the screen has room for it; the panes scroll in a smaller one.
    static constexpr QSize contentSize{620, 560};
    static constexpr QSize minimumSize{420, 320};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;

    [[nodiscard]] QSize preferredSize() const;
    // The window no larger than the screen's free area, its frame on it; centred there when asked.
    void fitToScreen(const QScreen* screen, bool center);

    SettingsStore& settings_;
    HotKeyCenter& hotKeys_;
    SettingsPermissionBridge& permissions_;
    QPointer<QWidget> window_;
    SettingsRootView* root_ = nullptr;
    int menuBarHeight_ = 0;
};

} // namespace kp
