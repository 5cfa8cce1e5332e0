/*
 * Turns a permission state into a yes or no for a command, with an alert explaining each no that
 * was not caused by cancellation. ensureScreenRecording() picks the state, alert() words it, and
 * present() runs it and acts on the chosen button. The alerts list their buttons in different
 * orders, so the choice is matched by text, not by position.
 */
#include "Kestrapix/PermissionPresenter.h"

#include "Kestrapix/TaskKeeper.h"

namespace kp::PermissionPresenter {

// For example, denied gives help and `last`, while staleGrant gives help, relaunch and `last`.
QStringList buttonsFor(PermissionState state, const QString& last) {
    if (state == PermissionState::needsRelaunch || state == PermissionState::staleGrant)
        return {openSettingsButton, relaunchButton, last};
    return {openSettingsButton, last};
}

Alert alert(PermissionState state, const PermissionBroker& permissions) {
    const QString advice = permissions.advice(PermissionKind::screenRecording);
    switch (state) {
    case PermissionState::denied:
        return {QStringLiteral("Screen recording is turned off"), advice, buttonsFor(state)};
    case PermissionState::needsRelaunch:
        return {QStringLiteral("Almost there \u2014 Kestrapix needs to restart"),
                advice,
                {relaunchButton, openSettingsButton, laterButton}};
    case PermissionState::staleGrant:
        return {QStringLiteral("The X server is not honouring the screen recording permission"), advice,
                usualButtons};
    case PermissionState::notDetermined:
        // Without this advice, notDetermined leaves the switch and gets the general text below, as
        // granted would.
        if (auto unanswered = permissions.unansweredAdvice())
            return {QStringLiteral("Kestrapix is waiting for the desktop's permission"), *unanswered,
                    buttonsFor(state)};
        break;
    case PermissionState::granted:
        break;
    }
    return {QStringLiteral("Kestrapix needs permission to record the screen"),
            QStringLiteral(
                "Run Kestrapix in an X11 session, where it may read the screen through the X server.\n\n"
                "The desktop only applies the permission when an app starts, so reopen Kestrapix "
                "afterwards."),
            buttonsFor(state)};
}

void present(const Alert& shown, PermissionBroker& permissions, AppDesktop& desktop) {
    desktop.activate();
    const int answer = desktop.runAlert(shown);
    // An answer outside the list chose no button: with three buttons only 0 to 2 count. The check
    // also keeps the index below in range. "Later" passes it but matches neither branch, so
    // nothing happens.
    if (answer < 0 || answer >= shown.buttons.size()) return;
    const QString& button = shown.buttons[answer];
    if (button == openSettingsButton) {
        permissions.openSettings(PermissionKind::screenRecording);
    } else if (button == relaunchButton) {
        // A relaunch that could not start leaves this copy running; the user can still quit and reopen.
        if (auto relaunched = permissions.relaunch(); !relaunched)
            desktop.runAlert({PermissionBroker::message(relaunched.error()), {}, {QStringLiteral("OK")}});
    }
}

// The references are used again after each suspension, so each await is wrapped in unlessGone()
// and an empty result returns before either is touched.
Task<bool> ensureScreenRecording(PermissionBroker& permissions, AppDesktop& desktop, CancellationToken gone) {
    auto refreshing = unlessGone(gone, permissions.refreshScreenRecording());
    const std::optional<PermissionState> found = co_await refreshing;
    if (!found) co_return false;
    const PermissionState state = *found;
    if (state == PermissionState::granted) co_return true;
    if (state == PermissionState::notDetermined) {
        // Only a request that returned true is worth a second refresh; otherwise the alert follows
        // directly.
        if (permissions.requestScreenRecording()) {
            auto asking = unlessGone(gone, permissions.refreshScreenRecording());
            const std::optional<PermissionState> answered = co_await asking;
            if (!answered) co_return false;
            if (*answered == PermissionState::granted) co_return true;
        }
        // Any second answer short of granted ends here too, even denied: the alert is chosen by
        // the state before asking.
        present(alert(PermissionState::notDetermined, permissions), permissions, desktop);
        co_return false;
    }
    present(alert(state, permissions), permissions, desktop);
    co_return false;
}

} // namespace kp::PermissionPresenter
