#include "Kestrapix/AppEnvironment.h"

#include "KPPersistence/SettingKeys.h"

#include <QApplication>
#include <QWidget>

namespace kp {

bool AppEnvironment::hasVisibleWindow() const {
    // Popups, tool windows and the selection overlays are not windows the user switches to.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
            !widget->testAttribute(Qt::WA_DontShowOnScreen))
            return true;
    }
    return false;
}

void AppEnvironment::updateTaskbarPresence() {
    ActivationPolicy wanted = ActivationPolicy::accessory;
    switch ((*settings_)[Settings::dockIconMode]) {
    case DockIconMode::always:
        wanted = ActivationPolicy::regular;
        break;
    case DockIconMode::never:
        wanted = ActivationPolicy::accessory;
        break;
    case DockIconMode::automatic:
        wanted = hasVisibleWindow() ? ActivationPolicy::regular : ActivationPolicy::accessory;
        break;
    }
    if (wanted == activationPolicy_) return;
    activationPolicy_ = wanted;
    // Windows made while the application keeps to the tray skip the taskbar; see the windows' own code.
    emit activationPolicyChanged(wanted);
    if (wanted == ActivationPolicy::regular) desktop_->activate();
}

} // namespace kp
