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
    // Not modal: the tray, Quit included, stays usable while the box is up.
    desktop_->showNotice(
        {QStringLiteral("Move Kestrapix to a permanent folder"),
         QStringLiteral("Kestrapix is running from a temporary folder, which may be emptied when the "
                        "computer restarts. Its settings are kept in your configuration folder either "
                        "way.\n\nQuit it, move Kestrapix into a folder that is kept, such as ~/.local/bin, "
                        "and open it from there."),
         {QStringLiteral("OK")}});
}

} // namespace kp
