// Not a test: reads the PNGs named on its command line, in that order, with one recogniser in one process,
// and prints each one's text after a line "== <path>". The fixture tests run it in separate processes to
// show that what was read before, in this process or another, changes nothing.
#include "KPRecognition/TextRecognizer.h"
#include "RecognitionTestImages.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const kp::TextRecognizer english{{"en-US"}, true, false};
    for (int i = 1; i < argc; ++i) {
        const QImage image =
            QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull()) {
            std::fprintf(stderr, "%s: not an image\n", argv[i]);
            return 2;
        }
        const auto result = english.recognize(kp::test::viewOf(image));
        std::printf("== %s\n%s\n", argv[i],
                    result ? result->plainText.c_str() : result.error().message().c_str());
    }
    return 0;
}
