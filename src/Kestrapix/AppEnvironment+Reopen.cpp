#include "Kestrapix/AppEnvironment.h"

#include <QCursor>
#include <QMenu>

namespace kp {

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
