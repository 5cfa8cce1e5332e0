// A window of a program of its own that shows one line of black DejaVu Sans on white, its top-left corner
// at 100,100 of the window, for text read off the screen. Runs until it is ended.
//   TextWindow TITLE TEXT
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {

class TextWindow final : public QRasterWindow {
public:
    explicit TextWindow(QString text) : text_(std::move(text)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        static const int fontId =
            QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0, "DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(100, 100, width() - 100, 60), Qt::AlignLeft | Qt::AlignTop, text_);
    }

private:
    QString text_;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) return 2;
    TextWindow window(QString::fromUtf8(argv[2]));
    window.setTitle(QString::fromUtf8(argv[1]));
    window.resize(900, 400);
    window.show();
    return app.exec();
}
