#include "KPStitch/StitchVerifier.h"

#include "KPStitch/GrayFrame.h"

#include <algorithm>
#include <limits>

namespace kp {

OverlapCheck StitchVerifier::check(const GrayFrame& previous, const GrayFrame& next, std::int64_t offset,
                                   StickyBands sticky, double tolerance, std::int64_t maximumRows) {
    constexpr OverlapCheck failed{std::numeric_limits<double>::infinity(), 0, false};
    if (previous.width() != next.width() || offset <= 0 || offset >= previous.height()) return failed;
    const std::int64_t top = sticky.top, bottom = sticky.bottom;
    const std::int64_t end = std::min(previous.height() - bottom - offset, next.height() - bottom);
    const std::int64_t m = end - top;
    if (m <= 0) return failed;
    const std::int64_t n = std::min(std::max<std::int64_t>(1, maximumRows), m);

    // Spread over the whole overlap: a whole-number step would leave its lower part out whenever the
    // overlap is not a multiple of the sample count, and that part may be all that tells offsets apart.
    double total = 0.0;
    std::int64_t taken = 0;
    for (; taken < n; ++taken) {
        const std::int64_t r = top + taken * m / n;
        // A band height outside the frame would put a row outside it; such a row can never match.
        if (r < 0 || r + offset < 0)
            total += std::numeric_limits<double>::infinity();
        else
            total += GrayMath::rowDifference(previous.row(r + offset), next.row(r), next.width());
    }
    if (taken == 0) return failed;
    const double error = total / static_cast<double>(taken);
    return {error, taken, tolerance >= error};
}

} // namespace kp
