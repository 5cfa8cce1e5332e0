#pragma once

// Reads back how much of a secret drawn in pure red and pure blue survives a concealment.

#include <QColor>
#include <QImage>
#include <QRect>

namespace kp::test {

// The pixels of `area` that are still pure red or pure blue; a concealment leaves none, only mixtures.
inline int purePixels(const QImage& image, const QRect& area) {
    int pure = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            pure += c.green() < 35 && ((c.red() > 220 && c.blue() < 35) || (c.blue() > 220 && c.red() < 35));
        }
    }
    return pure;
}

} // namespace kp::test
