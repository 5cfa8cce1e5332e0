// A desktop to capture in the save benchmark: a window over the whole screen showing a gradient
// wallpaper, a few application windows of text, controls and a photo, drawn the same on every run.
//   DesktopPicture
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QWidget>

namespace {

QImage desktop(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(40, 70, 120));
    wallpaper.setColorAt(1, QColor(120, 60, 90));
    painter.fillRect(image.rect(), wallpaper);
    QRandomGenerator random(7);
    const QRect windows[] = {{120, 100, 1700, 1200}, {1500, 300, 1900, 1000}, {300, 1250, 1400, 800}};
    for (const QRect& window : windows) {
        painter.fillRect(window, QColor(246, 246, 248));
        painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 40)), QColor(220, 222, 228));
        painter.setPen(QColor(30, 30, 40));
        for (int y = window.top() + 70; y < window.bottom() - 20; y += 22) {
            QString line;
            const int words = 6 + static_cast<int>(random.bounded(10));
            for (int w = 0; w < words; ++w)
                line +=
                    QString(3 + static_cast<int>(random.bounded(7)), QChar('a' + random.bounded(26))) + ' ';
            painter.drawText(window.left() + 20, y, line);
        }
        painter.fillRect(QRect(window.right() - 260, window.top() + 60, 220, 36), QColor(60, 120, 220));
    }
    // A photo in the second window: hardly a pixel like its neighbour.
    const QRect photo(2700, 500, 600, 400);
    for (int y = photo.top(); y <= photo.bottom(); ++y)
        for (int x = photo.left(); x <= photo.right(); ++x)
            image.setPixel(x, y,
                           qRgb(static_cast<int>(100 + random.bounded(60)),
                                static_cast<int>(80 + random.bounded(60)),
                                static_cast<int>(60 + random.bounded(60))));
    return image;
}

class Picture final : public QWidget {
public:
    Picture() {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.size() != size()) image_ = desktop(size());
        QPainter(this).drawImage(0, 0, image_);
    }

private:
    QImage image_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Picture picture;
    picture.setGeometry(QGuiApplication::primaryScreen()->geometry());
    picture.show();
    return QApplication::exec();
}
