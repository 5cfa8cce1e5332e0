#include "Kestrapix/WindowRegistry.h"

#include "KPPersistence/SettingKeys.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/Confirmations.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <functional>

namespace kp {
namespace {

// The windows a taskbar or a window switcher lists: not menus, tooltips, or windows the window manager
// never sees.
bool takesTaskbarEntry(const QWidget& widget) {
    if (!widget.isWindow() || widget.testAttribute(Qt::WA_DontShowOnScreen)) return false;
    if (widget.windowFlags() & Qt::X11BypassWindowManagerHint) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// Gives every window the entry the policy asks for just before it is shown, while it is not yet mapped:
// Qt's Show event comes before the window goes to the screen.
class TaskbarEntryFilter final : public QObject {
public:
    explicit TaskbarEntryFilter(std::function<void(QWidget&)> apply) : apply_(std::move(apply)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (takesTaskbarEntry(*widget)) apply_(*widget);
        }
        return false;
    }

private:
    std::function<void(QWidget&)> apply_;
};

} // namespace

bool WindowRegistry::hasVisibleWindow() const {
    // An editor counts from its creation, before its window is on screen.
    if (openEditorCount() > 0) return true;
    // Popups, tool windows and the selection overlays are not windows the user switches to.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
            !widget->testAttribute(Qt::WA_DontShowOnScreen))
            return true;
    }
    return false;
}

void WindowRegistry::installTaskbarPolicy() {
    if (taskbarEntries_) return;
    taskbarEntries_ = std::make_unique<TaskbarEntryFilter>([this](QWidget& window) {
        parts_.desktop.setTaskbarEntry(window, activationPolicy_ == ActivationPolicy::regular);
    });
}

void WindowRegistry::updateTaskbarPresence() {
    ActivationPolicy wanted = ActivationPolicy::accessory;
    switch (parts_.settings[Settings::taskbarEntryMode]) {
    case TaskbarEntryMode::always:
        wanted = ActivationPolicy::regular;
        break;
    case TaskbarEntryMode::never:
        wanted = ActivationPolicy::accessory;
        break;
    case TaskbarEntryMode::automatic:
        wanted = hasVisibleWindow() ? ActivationPolicy::regular : ActivationPolicy::accessory;
        break;
    }
    if (wanted == activationPolicy_) return;
    activationPolicy_ = wanted;
    // Windows on screen change now; the others when they are next shown.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && takesTaskbarEntry(*widget))
            parts_.desktop.setTaskbarEntry(*widget, wanted == ActivationPolicy::regular);
    }
    emit activationPolicyChanged(wanted);
    if (wanted == ActivationPolicy::regular) parts_.desktop.activate();
}

void WindowRegistry::followAppearanceSettings() {
    appliedTaskbarEntryMode_ = parts_.settings[Settings::taskbarEntryMode];
    connect(&parts_.settings, &SettingsStore::revisionChanged, this,
            &WindowRegistry::applyAppearanceSettings);
    applyAppearanceSettings();
}

void WindowRegistry::applyAppearanceSettings() {
    // The hot keys and a second launch (which opens the tray menu at the pointer) still reach a hidden icon.
    if (StatusItem* item = parts_.confirmations.statusItem())
        item->setVisible(!parts_.settings[Settings::hideTrayIcon]);
    // Only a change of the mode itself: any other write leaves the windows as the last update left them.
    const TaskbarEntryMode mode = parts_.settings[Settings::taskbarEntryMode];
    if (mode == appliedTaskbarEntryMode_) return;
    appliedTaskbarEntryMode_ = mode;
    updateTaskbarPresence();
}

} // namespace kp
