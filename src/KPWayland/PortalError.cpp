/*
 * Turns the held case of a PortalError into an English sentence.
 */
#include "KPWayland/PortalError.h"

namespace kp {

QString PortalError::message() const {
    if (std::holds_alternative<NoAnswer>(case_))
        return QStringLiteral("The desktop portal did not answer in time.");
    if (std::holds_alternative<Cancelled>(case_))
        return QStringLiteral("The request to the desktop was cancelled.");
    // CallFailed is the one case left; a new case needs its own test above.
    return QStringLiteral("The desktop portal refused the request: ") +
           std::get<CallFailed>(case_).description;
}

} // namespace kp
