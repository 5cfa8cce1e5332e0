#pragma once
// The gate every command that reads the screen passes first: it refreshes the screen-recording state,
// asks the desktop once while the state is undetermined, and otherwise explains the state in an alert that
// offers the way out.

#include "KPPlatform/PermissionBroker.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/AppDesktop.h"

namespace kp::PermissionPresenter {

inline const QString openSettingsButton = QStringLiteral("Open Permissions Help");
inline const QString relaunchButton = QStringLiteral("Relaunch Kestrapix");
inline const QString laterButton = QStringLiteral("Later");
// The buttons of an alert that explains a missing permission.
inline const QStringList usualButtons{openSettingsButton, relaunchButton, laterButton};
// The help, a relaunch only where one can help (a grant the running copy does not have in force yet), and
// `last`, the button that leads nowhere.
QStringList buttonsFor(PermissionState state, const QString& last = laterButton);

// True: the command may go ahead. Every other answer has shown its alert, except once `gone` is cancelled:
// then the broker and the desktop may no longer exist, and the gate answers false without touching them.
Task<bool> ensureScreenRecording(PermissionBroker& permissions, AppDesktop& desktop, CancellationToken gone);

// The alert for a state that is not granted; `notDetermined` is the one shown when asking did not help.
Alert alert(PermissionState state, const PermissionBroker& permissions);

// Runs one of the alerts above and acts on the button: the help page, a relaunch, or nothing.
void present(const Alert& alert, PermissionBroker& permissions, AppDesktop& desktop);

} // namespace kp::PermissionPresenter
