/*
 * Converts a scroll distance into an unsigned count of wheel clicks.
 */
#include "KPCapture/ScrollDriver.h"

#include <algorithm>
#include <cstdlib>

namespace kp {

std::int64_t ScrollDriver::clicks(std::int64_t deltaY, double pointsPerClick) {
    if (deltaY == 0) return 0;
    const double perClick = pointsPerClick > 0 ? pointsPerClick : defaultPointsPerClick;
    // At 60 points a click, -150 gives 2 and 20 gives 1; callers reapply the sign.
    return std::max<std::int64_t>(
        1, static_cast<std::int64_t>(static_cast<double>(std::llabs(deltaY)) / perClick));
}

} // namespace kp
