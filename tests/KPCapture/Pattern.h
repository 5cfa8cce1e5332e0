#pragma once
// A pattern whose every pixel differs from its neighbours, so a capture that is off by one pixel, flipped
// or has its channels swapped cannot match it.

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace kp::test {

inline QRgb patternColor(int x, int y, int seed) {
    return qRgb((x * 7 + seed) & 255, (y * 5 + seed * 11) & 255, ((x ^ y) + seed * 3) & 255);
}

inline QImage patternImage(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = patternColor(x, y, seed);
    }
    return image;
}

// A window showing the pattern. Unmanaged (override-redirect) windows land exactly where asked.
class PatternWidget final : public QWidget {
public:
    PatternWidget(const QRect& geometry, int seed, bool managed);
    const QImage& pattern() const { return pattern_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage pattern_;
};

} // namespace kp::test
