#pragma once
// A long synthetic page in a window of its own (ScrollPageWindow), run as the session's user, for the
// scrolling captures of a Wayland session: where it is scrolled to, and what a stitch of it shows whole.

#include "WaylandSession.h"

#include "../KPStitch/SyntheticPage.h"

namespace kp::test {

struct PageWindow {
    PageOptions options;
    QSize size;
    Child child;

    explicit PageWindow(QSize shown) : size(shown) {
        options.width = shown.width();
        options.contentHeight = 2200;
        options.seed = 7;
    }
    // At `at` where the compositor lets a window choose its place. With `step` above 0 it scrolls itself
    // once told to, as a user would: `step` rows every `everyMs`; otherwise the wheel alone scrolls it.
    void start(QPoint at, int step = 0, int everyMs = 0) {
        QStringList arguments;
        for (int value : {at.x(), at.y(), size.width(), size.height(), options.contentHeight,
                          int(options.seed), 0, 0, 0, 0, options.blankRows, options.blockRows, 0, 300,
                          options.faintRow, options.firstBlockRows, options.leftColumn, step, everyMs})
            arguments << QString::number(value);
        startAsUser(child.process, KP_SCROLL_PAGE_WINDOW, arguments);
    }
    int lastScroll() const { return options.contentHeight - size.height(); }
    // Where the page is scrolled to; the first question starts its scrolling where it scrolls itself.
    std::optional<int> position() {
        child.process.readAll();
        child.process.write("\n");
        if (!pumpUntil([&] { return child.process.canReadLine() || child.process.waitForReadyRead(10); },
                       5000))
            return std::nullopt;
        bool ok = false;
        const int value = child.process.readLine().trimmed().toInt(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }
    // What the window shows before it is scrolled.
    QImage top() const {
        return SyntheticPage(options).frame(0, size.height()).convertToFormat(QImage::Format_RGB32);
    }
    QImage whole() const {
        return SyntheticPage(options)
            .expectedStitch(lastScroll(), size.height())
            .convertToFormat(QImage::Format_RGB32);
    }
};

// The first row at which a saved page differs from what the page shows whole, or -1.
inline int firstWrongRow(const QImage& saved, const QImage& expected) {
    return firstDifferentRow(saved.convertToFormat(QImage::Format_RGB32), expected);
}

} // namespace kp::test
