#pragma once

#include <QImage>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace kp {

// The reduced copy of the image shown below zoom 1, held as bands of rows compressed on their own: a
// screen capture compresses several times over, and a repaint decodes only the bands it shows. A few
// recently decoded runs of bands are kept, so that repeated repaints of the same place decode nothing.
class ReducedCopy final {
public:
    // Null when `image` is small or compresses too little to be worth the decoding; the plain image is
    // kept then.
    [[nodiscard]] static std::shared_ptr<const ReducedCopy> compress(const QImage& image);

    [[nodiscard]] QSize size() const { return size_; }
    // Rows [top, top + height) of the image, with the rows beyond them that smoothing reads, as an
    // image whose first row is row `firstRow` of the whole. Safe to call from several threads.
    [[nodiscard]] QImage rows(int top, int height, int& firstRow) const;

    ReducedCopy(QSize size, QImage::Format format, qsizetype bytesPerLine);
    ReducedCopy(const ReducedCopy&) = delete;
    ReducedCopy& operator=(const ReducedCopy&) = delete;

private:
    struct Band {
        std::vector<unsigned char> bytes;
        bool stored = false; // kept as it is: it did not compress
    };
    // Bands [first, last], decoded one under the other.
    struct Decoded {
        int first;
        int last;
        QImage image;
    };

    // Decodes band `index` into `into`, rows as long as the copy's.
    [[nodiscard]] bool decode(int index, uchar* into) const;

    static constexpr int bandRows = 16;
    // What the decoded rows may hold at most.
    static constexpr qsizetype cachedBytes = qsizetype{4} << 20;

    QSize size_;
    QImage::Format format_;
    qsizetype bytesPerLine_;
    std::vector<Band> bands_;

    mutable std::mutex mutex_;
    mutable std::list<Decoded> recent_; // the most recently used first
    mutable qsizetype recentBytes_ = 0;
};

} // namespace kp
