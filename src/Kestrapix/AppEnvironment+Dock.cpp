#include "Kestrapix/AppEnvironment.h"

#include "KPPersistence/SettingKeys.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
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

void AppEnvironment::updateDockPresence() {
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

void AppEnvironment::reopen() {
    // Without a tray host a launch is the only way to the menu, so a later launch shows it at the pointer.
    if (statusItem_ && statusItem_->menu()) statusItem_->menu()->popup(QCursor::pos());
}

void AppEnvironment::promptToMoveIfTranslocated() {
    if (!permissions_->isTranslocated()) return;
    desktop_->activate();
    desktop_->runAlert(
        {QStringLiteral("Move Kestrapix to a permanent folder"),
         QStringLiteral("Kestrapix is running from a temporary location, so its settings may not "
                        "persist and it cannot update itself.\n\nQuit it, move Kestrapix into a "
                        "folder that is kept, such as ~/.local/bin, and open it from there."),
         {QStringLiteral("OK")}});
}

} // namespace kp
