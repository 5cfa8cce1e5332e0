/*
 * Cuts rows into bands and hands them to Qt's thread pool, bypassing the pool for a single band.
 */
#include "KPRender/RowBands.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace kp::RowBands {

int threads() {
    constexpr int most = 8;
    return std::clamp(QThread::idealThreadCount(), 1, most);
}

std::vector<Band> split(int rows, int bands, int minimumRows) {
    std::vector<Band> split;
    if (rows <= 0) return split;
    // The division rounds up: 10 rows in 4 bands with a minimum of 1 give a step of 3, so bands of
    // 3, 3, 3 and 1. Raising bands to 1 avoids dividing by zero.
    const int step = std::max({1, minimumRows, (rows + std::max(1, bands) - 1) / std::max(1, bands)});
    for (int first = 0; first < rows; first += step)
        split.push_back({first, std::min(step, rows - first)});
    return split;
}

void forEach(const std::vector<Band>& bands, const std::function<void(const Band&)>& work) {
    if (bands.size() <= 1) {
        for (const Band& band : bands)
            work(band);
        return;
    }
    QtConcurrent::blockingMap(bands, work);
}

} // namespace kp::RowBands
