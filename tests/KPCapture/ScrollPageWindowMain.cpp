// A second process showing a long synthetic page in a scroll area, for end-to-end scrolling captures.
// Prints the window's identifier once it is shown, then runs until stdin closes.
//   ScrollPageWindow X Y WIDTH HEIGHT PAGEHEIGHT SEED
#include "../KPStitch/SyntheticPage.h"
#include "ChildWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 7) return 2;
    kp::test::PageOptions options;
    options.width = std::atoi(argv[3]);
    options.contentHeight = std::atoi(argv[5]);
    options.seed = static_cast<unsigned>(std::atoi(argv[6]));
    const kp::test::SyntheticPage page(options);

    QScrollArea window;
    window.setFrameShape(QFrame::NoFrame);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(page.content()));
    label->setFixedSize(page.content().size());
    label->setContentsMargins(0, 0, 0, 0);
    window.setWidget(label);
    window.setWindowTitle(QStringLiteral("Long Page"));
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), options.width, std::atoi(argv[4]));
    window.show();
    // Any line read: report where the page is scrolled to.
    kp::test::serveUntilStdinCloses(app, window, 200, [&] {
        std::printf("%d\n", window.verticalScrollBar()->value());
        std::fflush(stdout);
    });
    return app.exec();
}
