// The real kestrapix executable on the test X server: a capture by the hot key opens in the editor, is
// annotated with synthetic input, saved with Ctrl+S and copied with Ctrl+C; the saved file and the
// clipboard, read by another process, hold the annotations where they were drawn. Closing an editor with
// unsaved changes asks, and each answer does what it says. An area selection opens on its own display, at
// full size, titled by its time and with the application's icon.
#include "../EventPump.h"
#include "EndToEndTesting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kp {
namespace {

using namespace test;

const QColor ground(40, 90, 160);
const QColor annotationRed(237, 54, 51); // the editor's one annotation colour
// Thin stripes under the pixelation: nothing of them may survive inside it.
const QRect stripes(1150, 560, 400, 300);

// What the capture shows: the left display filled with one colour, and the stripes.
class Backdrop final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ground);
        for (int x = stripes.left(); x <= stripes.right(); ++x)
            painter.fillRect(QRect(x, stripes.top(), 1, stripes.height()), x % 2 ? Qt::black : Qt::white);
    }
};

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <=
           tolerance;
}

// Whether a pixel of about that colour lies within `radius` of `p`.
bool colourNear(const QImage& image, QPoint p, QColor colour, int radius) {
    for (int y = p.y() - radius; y <= p.y() + radius; ++y)
        for (int x = p.x() - radius; x <= p.x() + radius; ++x)
            if (image.rect().contains(x, y) && near(image.pixelColor(x, y), colour)) return true;
    return false;
}

// Where the editor shows the captured image on the screen: the bounds of the ground colour on the left
// display, which the backdrop no longer covers.
QRectF shownImage() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 1080).toImage();
    QRect bounds;
    for (int y = 0; y < screen.height(); y += 1)
        for (int x = 0; x < screen.width(); x += 1)
            if (screen.pixelColor(x, y).rgb() == ground.rgb()) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A drag through the X server, in a few steps, as a hand would.
void drag(QPointF from, QPointF to) {
    const auto at = [](QPointF p) {
        return QStringList{"mousemove", QString::number(std::lround(p.x())),
                           QString::number(std::lround(p.y()))};
    };
    ASSERT_TRUE(xdotool(at(from)));
    pump(100);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(xdotool(at(from + (to - from) * (i / 6.0))));
        pump(40);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    pump(200);
}

void key(const QString& keys) {
    ASSERT_TRUE(xdotool({"key", keys}));
    pump(200);
}

// A drag from the left display onto the right one: the area is cut from the display where it began, and
// most of it lies there.
TEST(EditorEndToEnd, anAreaDraggedAcrossDisplaysOpensOnItsOwnAtFullSizeTitledAndWithTheIcon) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    home.configure(AfterCapture::editor);
    Backdrop backdrop;
    ASSERT_TRUE(showOnScreen(backdrop, QRect(0, 0, 1920, 1080), QPoint(960, 100), ground))
        << "the backdrop never showed";
    Child app;
    ASSERT_TRUE(home.start(app));

    // 920 × 700 points on the left display, 100 more across on the right one; taller than the bars'
    // old allowance let through at full size.
    const QPoint from(1000, 120), to(2020, 820);
    // The overlays cover whole displays.
    const auto overlays = [&] {
        const QStringList windows =
            xdotoolOutput({"search", "--onlyvisible", "--pid", QString::number(app.process.processId())})
                .split(u'\n', Qt::SkipEmptyParts);
        return std::any_of(windows.begin(), windows.end(),
                           [](const QString& w) { return geometryOf(w).width() >= 1920; });
    };
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    while (!shown && clock.elapsed() < 20000) {
        ASSERT_TRUE(xdotool({"key", "ctrl+shift+2"}));
        shown = pumpUntil(overlays, 1000);
    }
    ASSERT_TRUE(shown) << "the selection never showed";
    pump(500);
    drag(from, to);

    QString editor;
    ASSERT_TRUE(pumpUntil(
        [&] {
            editor =
                xdotoolOutput({"search", "--onlyvisible", "--name", "^Screenshot 2"}).section(u'\n', 0, 0);
            return !editor.isEmpty();
        },
        20000))
        << "no editor opened";
    backdrop.hide();
    // The shot shows at full size once the backdrop is gone and the editor's first frame is out.
    QRectF atFullSize;
    pumpUntil(
        [&] {
            atFullSize = shownImage();
            return atFullSize.size() == QSizeF(920, 700);
        },
        20000);

    EXPECT_TRUE(QRegularExpression(R"(^Screenshot \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d$)")
                    .match(xdotoolOutput({"getwindowname", editor}))
                    .hasMatch())
        << xdotoolOutput({"getwindowname", editor}).toStdString();
    const QRect frame = geometryOf(editor);
    EXPECT_LT(frame.center().x(), 1920) << "the editor opened on the display the drag ended on";
    // Shown pixel for pixel: the ground on the screen is exactly as large as the selection.
    EXPECT_EQ(atFullSize.size(), QSizeF(920, 700)) << atFullSize.width() << " × " << atFullSize.height();

    // Made with the frame's small sizes, the window has the larger ones once its first frame is out
    // (xprop lists the sizes up to 128).
    QString icon;
    pumpUntil(
        [&] {
            QProcess xprop;
            xprop.start("xprop", {"-id", editor, "_NET_WM_ICON"});
            xprop.waitForFinished(5000);
            icon = QString::fromUtf8(xprop.readAllStandardOutput());
            return icon.contains("Icon (128 x 128)");
        },
        10000);
    EXPECT_TRUE(icon.contains("Icon (48 x 48)")) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains("Icon (128 x 128)")) << icon.left(200).toStdString();

    // Zoomed out, then the window is maximised: Actual Size brings the whole image back, centred.
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", editor}));
    key("ctrl+minus");
    ASSERT_TRUE(
        xdotool({"windowstate", "--add", "MAXIMIZED_VERT,MAXIMIZED_HORZ", editor}) ||
        (xdotool({"windowmove", editor, "0", "0"}) && xdotool({"windowsize", editor, "1920", "1080"})));
    QRect maximised;
    pumpUntil(
        [&] {
            maximised = geometryOf(editor);
            return maximised.width() > 1800;
        },
        10000);
    key("ctrl+0");
    QRectF actual;
    pumpUntil(
        [&] {
            actual = shownImage();
            return actual.size() == QSizeF(920, 700) &&
                   std::abs(actual.center().x() - maximised.center().x()) <= 30;
        },
        10000);
    EXPECT_GT(maximised.width(), 1800);
    EXPECT_EQ(actual.size(), QSizeF(920, 700)) << actual.width() << " × " << actual.height();
    EXPECT_NEAR(actual.center().x(), maximised.center().x(), 30);
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(EditorEndToEnd, aHotKeyCaptureIsAnnotatedSavedAndCopied) {
    Home home;
    ASSERT_TRUE(home.folder.isValid());
    home.configure(AfterCapture::editor);
    const QString& shots = home.shots;

    Backdrop backdrop;
    ASSERT_TRUE(showOnScreen(backdrop, QRect(0, 0, 1920, 1080), QPoint(960, 100), ground))
        << "the backdrop never showed";

    Child tray;
    ASSERT_TRUE(startTray(tray));
    Child app;
    ASSERT_TRUE(home.start(app));
    ASSERT_TRUE(xdotool({"mousemove", "1900", "20"}));

    // The key does nothing until start-up has grabbed it: press it each second until an editor opens.
    const auto windowNamed = [](const char* pattern) {
        QProcess search;
        search.setStandardOutputFile(QProcess::nullDevice());
        search.start("xdotool", {"search", "--onlyvisible", "--name", pattern});
        return search.waitForFinished(5000) && search.exitCode() == 0;
    };
    // An editor is titled by its capture's time until it is saved, then by its file's name.
    const auto editorOpen = [&] { return windowNamed("^(Screenshot 2|SCR-)"); };
    // The question is a window titled "Kestrapix" that was not there before the editor was asked to close:
    // another, such as the notice of a copy started from a temporary folder, may be on screen all along.
    const auto kestrapixWindows = [] {
        return xdotoolOutput({"search", "--onlyvisible", "--name", "^Kestrapix$"})
            .split(u'\n', Qt::SkipEmptyParts);
    };
    QStringList beforeQuestion;
    const auto question = [&]() -> QString {
        for (const QString& window : kestrapixWindows())
            if (!beforeQuestion.contains(window)) return window;
        return {};
    };
    const auto questionShown = [&] { return !question().isEmpty(); };
    const auto askToClose = [&] {
        beforeQuestion = kestrapixWindows();
        key("ctrl+w");
    };
    // The answers are typed into the question: it has the keyboard before the first key goes, however
    // late the window manager hands it over.
    const auto waitForQuestion = [&] {
        if (!pumpUntil(questionShown, 5000)) return false;
        xdotool({"windowactivate", "--sync", question()});
        pump(300);
        return true;
    };
    const auto openByHotKey = [&] {
        QElapsedTimer clock;
        clock.start();
        bool opened = false;
        while (!opened && clock.elapsed() < 20000) {
            if (!xdotool({"key", "ctrl+shift+1"})) return false;
            opened = pumpUntil(editorOpen, 1000);
        }
        return opened;
    };
    ASSERT_TRUE(openByHotKey()) << "no editor opened";
    backdrop.hide();
    pump(1500);
    ASSERT_TRUE(QDir(shots).entryList({"*.png"}, QDir::Files).isEmpty()) << "the capture was saved unasked";

    QRectF shown;
    pumpUntil(
        [&] {
            shown = shownImage();
            return shown.width() > 500;
        },
        10000);
    ASSERT_GT(shown.width(), 500) << "the capture is not on the screen";
    const double scale = shown.width() / 1920.0;
    EXPECT_NEAR(shown.height() / 1080.0, scale, 0.01);
    const auto onScreen = [&](QPointF image) { return shown.topLeft() + image * scale; };

    // A rectangle, an arrow, a text and a pixelation, each by its tool key and a drag or a click.
    key("r");
    drag(onScreen({200, 200}), onScreen({500, 400}));
    key("a");
    drag(onScreen({700, 250}), onScreen({1000, 450}));
    key("t");
    drag(onScreen({300, 700}), onScreen({300, 700}));
    ASSERT_TRUE(xdotool({"type", "--delay", "50", "Hi"}));
    key("Return");
    key("Escape");
    key("b");
    drag(onScreen({1200, 600}), onScreen({1500, 820}));

    key("ctrl+s");
    QStringList files;
    ASSERT_TRUE(pumpUntil(
        [&] {
            files = QDir(shots).entryList({"*.png"}, QDir::Files);
            return !files.isEmpty();
        },
        10000))
        << "Ctrl+S saved nothing";
    QImage saved;
    pumpUntil(
        [&] {
            saved = QImage(QDir(shots).filePath(files.front()));
            return !saved.isNull();
        },
        10000);
    ASSERT_EQ(saved.size(), QSize(1920, 1080));

    // One screen pixel is about 1 / scale image pixels: look that far around each spot, and a stroke's width.
    const int slack = int(std::ceil(1.0 / scale)) + 4;
    const auto check = [&](const QImage& image) {
        for (QPoint edge : {QPoint(350, 200), QPoint(350, 400), QPoint(200, 300), QPoint(500, 300)})
            EXPECT_TRUE(colourNear(image, edge, annotationRed, slack))
                << "rectangle edge " << edge.x() << "," << edge.y();
        EXPECT_TRUE(near(image.pixelColor(350, 300), ground)) << "the rectangle is filled";
        EXPECT_TRUE(colourNear(image, QPoint(850, 350), annotationRed, slack)) << "no arrow";
        EXPECT_TRUE(near(image.pixelColor(600, 330), ground)) << "the arrow reaches too far";
        bool text = false;
        for (int y = 680; y < 760 && !text; ++y)
            for (int x = 290; x < 400 && !text; ++x)
                text = near(image.pixelColor(x, y), annotationRed);
        EXPECT_TRUE(text) << "no text";

        // Inside the pixelation the stripes are gone: neighbours mostly agree. Outside it they stay.
        int same = 0, pairs = 0;
        for (int y = 640; y < 780; y += 3)
            for (int x = 1240; x < 1460; ++x, ++pairs)
                same += image.pixel(x, y) == image.pixel(x + 1, y);
        EXPECT_GT(same, pairs * 3 / 4) << "the stripes show through the pixelation";
        EXPECT_NE(image.pixel(1160, 700), image.pixel(1161, 700)) << "the stripes beside it are gone";
    };
    {
        SCOPED_TRACE("saved");
        check(saved);
    }

    // Ctrl+C, read back by another process.
    key("ctrl+c");
    QByteArray png;
    ASSERT_TRUE(pumpUntil(
        [&] {
            QProcess xclip;
            xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
            if (!xclip.waitForFinished(3000) || xclip.exitCode() != 0) return false;
            png = xclip.readAllStandardOutput();
            return !png.isEmpty();
        },
        10000))
        << "the clipboard holds no image";
    const QImage copied = QImage::fromData(png, "PNG");
    ASSERT_EQ(copied.size(), QSize(1920, 1080));
    {
        SCOPED_TRACE("copied");
        check(copied.convertToFormat(QImage::Format_ARGB32));
    }

    // The image just copied placed back from the clipboard: a third of the shot's height, centred. A text
    // typed and then undone leaves nothing behind.
    key("shift+i");
    key("Escape");
    key("t");
    drag(onScreen({300, 900}), onScreen({300, 900}));
    ASSERT_TRUE(xdotool({"type", "--delay", "50", "Yo"}));
    key("Return");
    key("ctrl+z");
    const auto copyAgain = [&] {
        QImage image;
        key("ctrl+c");
        pumpUntil(
            [&] {
                QProcess xclip;
                xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
                if (!xclip.waitForFinished(3000) || xclip.exitCode() != 0) return false;
                image = QImage::fromData(xclip.readAllStandardOutput(), "PNG");
                return !image.isNull() && image != copied;
            },
            10000);
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage placed = copyAgain();
    ASSERT_EQ(placed.size(), QSize(1920, 1080)) << "placing the copied image changed nothing";
    // 360 × 202.5 at (780, 438.75): the rectangle's top edge (y 200, x 200 to 500) shrinks to y 476.
    // Its 4-pixel stroke shrinks to under one pixel: red blended into the ground, redder than the ground.
    const double k = 360.0 / 1920.0;
    const QPoint edge(int(780 + 350 * k), int(438.75 + 200 * k));
    bool reddened = false;
    for (int y = edge.y() - 3; y <= edge.y() + 3; ++y)
        reddened = reddened || placed.pixelColor(edge.x(), y).red() > ground.red() + 40;
    EXPECT_TRUE(reddened) << "the copied image was not placed";
    EXPECT_TRUE(near(placed.pixelColor(int(780 + 350 * k), int(438.75 + 300 * k)), ground));
    for (int y = 880; y < 960; ++y)
        for (int x = 290; x < 420; ++x)
            ASSERT_TRUE(near(placed.pixelColor(x, y), ground))
                << "an undone text left a plate at " << x << "," << y;

    // A change after the copy: Ctrl+W asks. Cancel keeps the editor and writes nothing.
    const auto shotCount = [&] { return QDir(shots).entryList({"*.png"}, QDir::Files).size(); };
    key("r");
    drag(onScreen({1200, 150}), onScreen({1500, 350}));
    askToClose();
    ASSERT_TRUE(waitForQuestion()) << "closing with unsaved changes asked nothing";
    // Escape is Cancel: the question goes, the editor stays and nothing is written.
    key("Escape");
    ASSERT_TRUE(pumpUntil([&] { return !questionShown(); }, 5000)) << "Escape left the question open";
    pump(500);
    EXPECT_TRUE(editorOpen()) << "Escape on the question closed the editor";
    EXPECT_EQ(shotCount(), 1);
    askToClose();
    ASSERT_TRUE(waitForQuestion());
    // The buttons: Save (the default), Don't Save, Cancel.
    key("Tab");
    key("Tab");
    key("space");
    ASSERT_TRUE(pumpUntil([&] { return !questionShown(); }, 5000));
    pump(500);
    EXPECT_TRUE(editorOpen()) << "Cancel closed the editor";
    EXPECT_EQ(shotCount(), 1);

    // Save writes the shot with the new rectangle, then the editor closes.
    askToClose();
    ASSERT_TRUE(waitForQuestion());
    key("Return");
    ASSERT_TRUE(pumpUntil([&] { return shotCount() == 2; }, 10000)) << "Save wrote nothing";
    EXPECT_TRUE(pumpUntil([&] { return !editorOpen(); }, 5000)) << "the editor stayed after saving";
    for (const QString& file : QDir(shots).entryList({"*.png"}, QDir::Files)) {
        if (file == files.front()) continue;
        QImage second;
        pumpUntil(
            [&] {
                second = QImage(QDir(shots).filePath(file));
                return !second.isNull();
            },
            10000);
        EXPECT_TRUE(colourNear(second, QPoint(1350, 150), annotationRed, slack))
            << "the new rectangle is missing";
        EXPECT_TRUE(colourNear(second, QPoint(350, 200), annotationRed, slack))
            << "the first rectangle is missing";
    }

    // Don't Save: a new capture, changed and closed, leaves no file.
    ASSERT_TRUE(openByHotKey()) << "no second editor opened";
    pump(1000);
    key("r");
    drag(onScreen({300, 300}), onScreen({600, 500}));
    askToClose();
    ASSERT_TRUE(waitForQuestion());
    key("Tab");
    key("space");
    EXPECT_TRUE(pumpUntil([&] { return !editorOpen(); }, 5000)) << "Don't Save kept the editor";
    pump(1000);
    EXPECT_EQ(shotCount(), 2);
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

} // namespace
} // namespace kp
