// A second process showing a long synthetic page in a scroll area, for end-to-end scrolling captures.
// Prints the window's identifier once it is shown, then runs until stdin closes.
//   ScrollPageWindow X Y WIDTH HEIGHT PAGEHEIGHT SEED [LAYOUT HEADER FOOTER FLATSTART BLANK BLOCK CLICK MS
//                    FAINT FIRSTBLOCK LEFTCOLUMN STEP EVERY UNMATCHED]
// The optional arguments pick the page (layout 0 article, 1 blocks, 2 stretches, 3 terminal; fixed header and
// footer rows; the flat first screen; the blocks' flat stretches and boxes) and the scrolling: with CLICK
// above 0 every wheel click moves the page CLICK rows, animated and settling over MS milliseconds as a
// browser's smooth scrolling does; otherwise the toolkit scrolls at once by its own step. Then the blocks'
// faint row in every flat stretch (-1 for none) and the height of their first box, and the width of a
// navigation column that stays put at the left, over the scrolled content. With STEP above 0 the page
// scrolls itself, as a user would, STEP rows every EVERY milliseconds to its end, from the first line read
// on. With UNMATCHED 1, away from its top the page shows a plain shade of its own for every place it stops
// at: it moves, but none of its pictures lines up with another.
#include "../KPStitch/SyntheticPage.h"
#include "ChildWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class SmoothScrollArea final : public QScrollArea {
public:
    SmoothScrollArea(int rowsPerClick, int settleMs) : rowsPerClick_(rowsPerClick), settleMs_(settleMs) {
        animation_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&animation_, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (rowsPerClick_ <= 0) {
            QScrollArea::wheelEvent(event);
            return;
        }
        const int clicks = event->angleDelta().y() / 120;
        if (clicks == 0) return;
        QScrollBar* bar = verticalScrollBar();
        // A click during the animation moves the target on, as a browser's does.
        const int from = animation_.state() == QAbstractAnimation::Running ? target_ : bar->value();
        target_ = std::clamp(from - clicks * rowsPerClick_, bar->minimum(), bar->maximum());
        animation_.stop();
        animation_.setStartValue(bar->value());
        animation_.setEndValue(target_);
        animation_.setDuration(settleMs_);
        animation_.start();
        event->accept();
    }

private:
    int rowsPerClick_;
    int settleMs_;
    int target_ = 0;
    QVariantAnimation animation_;
};

QLabel* bar(const QImage& image) {
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(image.size());
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 7) return 2;
    auto argument = [&](int i, int fallback) { return i < argc ? std::atoi(argv[i]) : fallback; };
    kp::test::PageOptions options;
    options.width = std::atoi(argv[3]);
    options.contentHeight = std::atoi(argv[5]);
    options.seed = static_cast<unsigned>(std::atoi(argv[6]));
    options.layout = static_cast<kp::test::PageLayout>(
        std::clamp(argument(7, 0), 0, static_cast<int>(kp::test::PageLayout::terminal)));
    options.headerRows = argument(8, 0);
    options.footerRows = argument(9, 0);
    options.flatStartRows = argument(10, 0);
    options.blankRows = argument(11, options.blankRows);
    options.blockRows = argument(12, options.blockRows);
    options.faintRow = argument(15, options.faintRow);
    options.firstBlockRows = argument(16, options.firstBlockRows);
    options.leftColumn = argument(17, options.leftColumn);
    const kp::test::SyntheticPage page(options);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* scrollArea = new SmoothScrollArea(argument(13, 0), argument(14, 300));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(bar(page.content()));
    if (options.headerRows > 0) layout->addWidget(bar(page.header()));
    layout->addWidget(scrollArea, 1);
    if (options.footerRows > 0) layout->addWidget(bar(page.footer()));
    if (options.leftColumn > 0) {
        // Over the scroll area's left edge, as the page's frames show it; the content runs on beneath.
        const int viewportRows = std::atoi(argv[4]) - options.headerRows - options.footerRows;
        QLabel* column = bar(page.leftColumnImage().copy(0, 0, options.leftColumn, viewportRows));
        column->setParent(&window);
        column->move(0, options.headerRows);
        column->raise();
    }
    QWidget cover(scrollArea->viewport());
    cover.setAutoFillBackground(true);
    cover.hide();
    if (argument(20, 0) == 1) {
        QObject::connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, &cover, [&](int value) {
            if (value == 0) {
                cover.hide();
                return;
            }
            QPalette shade = cover.palette();
            shade.setColor(QPalette::Window, QColor(60 + (value / 7) % 120, 90, 120));
            cover.setPalette(shade);
            cover.setGeometry(scrollArea->viewport()->rect());
            cover.show();
            cover.raise();
        });
    }
    window.setWindowTitle(QStringLiteral("Long Page"));
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), options.width, std::atoi(argv[4]));
    window.show();
    QTimer selfScrolling;
    const int step = argument(18, 0);
    QObject::connect(&selfScrolling, &QTimer::timeout, &window, [&] {
        QScrollBar* bar = scrollArea->verticalScrollBar();
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        if (bar->value() == bar->maximum()) selfScrolling.stop();
    });
    // Any line read: report where the page is scrolled to (and start scrolling it, where it scrolls itself).
    kp::test::serveUntilStdinCloses(app, window, 200, [&] {
        if (step > 0 && !selfScrolling.isActive() &&
            scrollArea->verticalScrollBar()->value() < scrollArea->verticalScrollBar()->maximum())
            selfScrolling.start(argument(19, 1000));
        std::printf("%d\n", scrollArea->verticalScrollBar()->value());
        std::fflush(stdout);
    });
    return app.exec();
}
