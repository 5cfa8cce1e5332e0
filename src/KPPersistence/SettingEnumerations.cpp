/*
 * Picks a fixed sentence for each save format.
 */
#include "KPPersistence/SettingEnumerations.h"

namespace kp {

QString formatDetail(SaveFormatSetting format) {
    switch (format) {
    case SaveFormatSetting::automatic:
        return QStringLiteral("PNG for interfaces, JPEG for photographic content.");
    case SaveFormatSetting::png:
        return QStringLiteral("Lossless. Larger for photographs.");
    case SaveFormatSetting::jpeg:
        return QStringLiteral("Smaller, but lossy — text edges will soften.");
    }
    // Reached only by a value outside the three cases, such as one made by a cast.
    return {};
}

} // namespace kp
