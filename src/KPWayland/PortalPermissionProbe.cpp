#include "KPWayland/PortalPermissionProbe.h"

namespace kp {

Task<bool> PortalPermissionProbe::captureProbe() {
    // Granted once stays granted for the process: a later refusal shows as that capture's own failure, and
    // a probe does not cost a second screenshot before every capture.
    if (portal_->lastAnswer() == ScreenshotPortal::Answer::granted) co_return true;
    auto taking = portal_->desktopImage();
    const auto image = co_await taking;
    co_return image.has_value();
}

std::optional<QString> PortalPermissionProbe::refusalAdvice() {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    QString where;
    if (desktop.contains("GNOME"))
        where =
            QStringLiteral("GNOME keeps this choice in its permission store: turn screenshots back on for "
                           "Kestrapix in Settings, Apps, Kestrapix.");
    else if (desktop.contains("KDE"))
        where = QStringLiteral("KDE Plasma keeps this choice in System Settings, Application Permissions.");
    else
        where =
            QStringLiteral("The desktop's screenshot portal refused: allow screenshots for Kestrapix in the "
                           "desktop's own settings (on sway and other wlroots desktops, those of "
                           "xdg-desktop-portal-wlr).");
    return QStringLiteral("The desktop refused Kestrapix a screenshot.\n\n") + where +
           QStringLiteral(" Then try the capture again; there is no need to reopen Kestrapix.");
}

std::optional<QString> PortalPermissionProbe::unansweredAdvice() {
    // A portal that failed outright did answer: the usual words say what is known.
    if (portal_->lastAnswer() != ScreenshotPortal::Answer::pending) return std::nullopt;
    return QStringLiteral(
        "The desktop did not answer Kestrapix's request for a screenshot. Where it shows a dialog asking "
        "whether Kestrapix may take screenshots, that dialog is waiting for you: allow it there (GNOME asks "
        "once and keeps your answer). Then try the capture again; there is no need to reopen Kestrapix.");
}

} // namespace kp
