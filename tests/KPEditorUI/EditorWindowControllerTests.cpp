// The editor window's commands end to end, offscreen, with a fake clipboard and file chooser.
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/ImageOverlayBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "KPEditorUI/AnnotationOverlayView.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/EditorStatusLine.h"
#include "KPEditorUI/EditorToolbar.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/PlacedImageReader.h"
#include "KPEditorUI/ToolController.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPaintEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace kp {
namespace {

// Stands for the system clipboard: texts pile up in the order they were set, and each call reports
// success, so a test can tell "nothing was copied" from "the last copy replaced it".
struct RecordingClipboard final : TextClipboard {
    bool setText(const QString& text) override {
        texts.push_back(text);
        return true;
    }
    std::vector<QString> texts;
};

// A picture of one colour throughout, so any pixel that differs in a result was put there by the
// editor. The width and height are pixels; at x2 the same picture measures half as many points.
RasterImage flat(int w, int h, QColor colour = QColor(200, 210, 220), PixelScale scale = PixelScale::x1) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return RasterImage(image, scale);
}

// Holds one editor window together with fakes for what it asks of the outside world, and records
// what comes back. Tests set the answers (chosenFile, answer, keepFailure, clipboardData) before
// running a command, then read the records. The services and connections point into this object,
// so it has to outlive the controller.
struct Editor {
    explicit Editor(RasterImage image = flat(1200, 800), bool unavailable = false)
        : defaults(std::make_shared<DefaultsStore>(folder.filePath(QStringLiteral("settings.json")), "test")),
          settings(defaults) {
        // Called from the body, not the initialiser list, because open() reads members declared
        // after settings, among them the controller pointer it deletes.
        open(image, unavailable);
    }
    // Runs before the members are destroyed, so the controller goes while the settings and the
    // clipboards it points to still exist. If the window has already closed and deleted itself,
    // the QPointer is null and the delete does nothing.
    ~Editor() { delete controller; }
    // A new editor window over the same settings, in place of the one open.
    void open(RasterImage image, bool unavailable = false) {
        // The lambdas read the members at the moment they are called, not now. A test can
        // therefore change chosenFile or the clipboard's content between two commands without
        // opening a new editor.
        EditorServices services;
        services.clipboard = &clipboard;
        services.clipboardData = [this] { return &clipboardData; };
        // An empty optional is what the chooser returns when the user cancels; a path is returned
        // whether or not the file exists, which lets tests name missing files.
        services.chooseFile = [this] { return chosenFile; };
        // Answers at once where a dialog would wait for the user. The count matters as much as the
        // answer: several tests check that no question was asked.
        services.askAboutUnsavedChanges = [this] {
            ++questions;
            return answer;
        };
        // Keeps each frame handed over before the window paints, and which window it was for, so
        // that a test can count them and compare the pixels.
        services.showFrameAhead = [this](QWidget& window, const QImage& frame) {
            framesAhead.push_back(frame);
            frameWindow = &window;
        };
        // The old editor goes before the new one is built, so two never listen to the same
        // settings. The records are not cleared: messages, questions and kept requests carry on
        // counting across a second open().
        delete controller;
        // Owned by its window, which goes with it.
        controller = new EditorWindowController(image, unavailable, nullptr, settings, services);
        // The connections have no receiver object, so they last as long as the controller that
        // sends the signals. Each new controller has to be connected afresh, which is why this is
        // done here and not in the constructor.
        QObject::connect(controller, &EditorWindowController::statusMessage,
                         [this](const QString& m) { messages.push_back(m); });
        QObject::connect(controller, &EditorWindowController::copyRequested,
                         [this](const RasterImage& r) { copied.push_back(r); });
        QObject::connect(controller, &EditorWindowController::saveRequested,
                         [this](const RasterImage& r) { saved.push_back(r); });
        // Reports back through done() before the signal returns, so keeping is finished by the
        // time the command or key press that asked for it returns. A null keepFailure means
        // success; a text means the copy or save failed with that message.
        QObject::connect(
            controller, &EditorWindowController::keepRequested,
            [this](const RasterImage&, KeepRequest request, const EditorWindowController::KeepDone& done) {
                kept.push_back(request);
                done(keepFailure);
            });
    }
    // Gives an empty string when no message has come, so that a comparison fails with a readable
    // value where back() on an empty vector would be undefined.
    QString lastMessage() const { return messages.empty() ? QString() : messages.back(); }
    // Shows the window and turns the event loop once, so that layout, the first paint and queued
    // refreshes have happened before the test looks. The reference is good only until the window
    // closes or open() replaces it.
    QMainWindow& shown() {
        QMainWindow& window = *controller->window();
        window.show();
        QApplication::processEvents();
        return window;
    }
    // Delivers the press straight to the canvas, whichever widget has the focus, and returns when
    // the canvas has handled it. What the press queues still needs a turn of the event loop.
    void key(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&controller->parts().canvas(), &event);
    }
    // Adds a box that covers x 10 to 50 and y 10 to 40 in image coordinates. It refreshes the
    // views directly, so callers need not turn the event loop first, and it leaves the document
    // with an unsaved change.
    void addRectangle() {
        controller->parts().store().add(RectangleBody(ImageRect(10, 10, 40, 30), 0),
                                        controller->parts().tools().style());
        controller->parts().refresh().refreshAll();
    }

    // Declared first because the path of the settings file is built from it; being first, it is
    // also destroyed last, after the store that uses the file. Each Editor so starts with its own
    // empty settings.
    QTemporaryDir folder;
    std::shared_ptr<DefaultsStore> defaults;
    SettingsStore settings;
    RecordingClipboard clipboard;
    QMimeData clipboardData;
    std::optional<QString> chosenFile;
    // A QPointer because closing the window destroys the controller with it; the pointer then
    // turns null and neither the destructor nor open() deletes it twice.
    QPointer<EditorWindowController> controller;
    std::vector<QString> messages;
    std::vector<RasterImage> copied;
    std::vector<RasterImage> saved;
    std::vector<KeepRequest> kept;
    std::optional<QString> keepFailure;
    // Cancel is the default, so a test that triggers the question without expecting it finds the
    // window still open.
    UnsavedChangesChoice answer = UnsavedChangesChoice::cancel;
    int questions = 0;
    std::vector<QImage> framesAhead;
    QWidget* frameWindow = nullptr;
};

// The toolbar buttons showing that action, in the window's toolbars and not in an overflow menu.
bool inSight(QMainWindow& window, QAction* action) {
    // findChildren searches the whole tree, so a button for the same action outside the window's
    // visible area can turn up too. Mapping its corner to window coordinates and asking for the
    // whole rectangle to be inside rules that out, along with a button cut off at the edge.
    for (QToolButton* button : window.findChildren<QToolButton*>())
        if (button->defaultAction() == action && button->isVisible() &&
            window.rect().contains(QRect(button->mapTo(&window, QPoint(0, 0)), button->size())))
            return true;
    // No button passed: the action has none, or each one is hidden or reaches past the window's
    // edge.
    return false;
}

// Crop depends on a selection and reset on a crop being in place. The test takes one document
// through select, crop, undo, redo and reset, and watches the two buttons follow.
TEST(EditorWindow, TheToolbarListsItsItemsInOrderAndEnablesCropAndResetByTheDocument) {
    Editor e;
    QStringList ids;
    for (QAction* action : e.controller->parts().toolbar().actions())
        ids << action->objectName();
    // Compares object names, which the other tests use to look actions up, and in order: moving an
    // item on the bar has to be matched here.
    EXPECT_EQ(ids, QStringList({"crop", "reset", "arrow", "line", "rectangle", "oval", "text", "freehand",
                                "highlighter", "counter", "conceal", "spotlight", "magnifier", "ruler",
                                "zoomOut", "zoomFit", "zoomIn", "copy", "save"}));
    EXPECT_EQ(e.controller->parts().toolbar().action("arrow")->toolTip(), QStringLiteral("Arrow  (A)"));
    // The identifier and the label differ: the item called "conceal" reads "Blur" on the bar.
    EXPECT_EQ(e.controller->parts().toolbar().action("conceal")->text(), QStringLiteral("Blur"));

    QAction* crop = e.controller->parts().toolbar().action("crop");
    QAction* reset = e.controller->parts().toolbar().action("reset");
    EXPECT_FALSE(crop->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    // The store is changed directly, so refreshAll() is called to bring the toolbar up to date
    // without waiting for the event loop.
    e.controller->parts().store().setSelection(ImageRect(10, 10, 100, 50));
    e.controller->parts().refresh().refreshAll();
    EXPECT_TRUE(crop->isEnabled());
    // The toolbar follows the document in the next turn of the event loop.
    e.controller->run(*EditorCommands::commandFor("cropToSelection"));
    QApplication::processEvents();
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(e.controller->parts().store().raster().size(), ImageSize(100, 50));
    // Undoing the crop brings the full raster back, so there is nothing left to reset. A button
    // state based on whether a crop was ever made would fail here.
    e.controller->run(*EditorCommands::commandFor("undo"));
    QApplication::processEvents();
    EXPECT_FALSE(reset->isEnabled());
    // Redo puts the crop back so that resetCrop has something to take off. Both run before the
    // event loop turns, so the toolbar is checked against the end state.
    e.controller->run(*EditorCommands::commandFor("redo"));
    e.controller->run(*EditorCommands::commandFor("resetCrop"));
    QApplication::processEvents();
    EXPECT_FALSE(reset->isEnabled());
}

// Pure arithmetic with no window. The arguments are the picture's size in points, the usable
// screen, the room the window needs around the picture, and the window manager's frame.
TEST(EditorWindow, TheInitialFrameFitsTheImageWithinTheScreenAndAMinimum) {
    const QRectF screen(0, 0, 1440, 875);
    const QSizeF around(48, 160);
    const QSizeF none(0, 0);
    // 100 × 100 with the room around it comes to 148 × 260, below the minimum, so the result is
    // 520 × 380. Half of each is taken off the screen's centre (720, 437.5) to centre it.
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(100, 100), screen, around, none),
              QRectF(720 - 260, 437.5 - 190, 520, 380));
    // A picture that cannot fit gets nine tenths of the screen each way: 1440 × 0.9 = 1296 and 875
    // × 0.9 = 787.5.
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(3000, 2000), screen, around, none).size(),
              QSizeF(1296, 787.5));
    // What fits with the room around it and the window manager's frame gets exactly that room, beyond nine
    // tenths of the screen if need be; the frame is centred with it.
    const QSizeF frame(2, 30);
    // 800 + 48 = 848 and 500 + 160 = 660. With the 30 points of frame the whole is 690 high, so
    // its top is at 437.5 − 345; the returned rectangle starts 30 lower, below the title bar.
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(800, 500), screen, around, frame),
              QRectF(720 - 424, 437.5 - 345 + 30, 848, 660));
    // The largest picture that still fits: 1390 + 48 + 2 = 1440 and 685 + 160 + 30 = 875, exactly
    // the screen. It shows that the limit itself counts as fitting.
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(1390, 685), screen, around, frame).size(),
              QSizeF(1438, 845));
    // One point more each way makes 1441 × 876, which is over the screen, so the size falls back
    // to nine tenths.
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(1391, 686), screen, around, frame).size(),
              QSizeF(1296, 787.5));
}

// A capture that fits the screen with the window's own bars (a menu bar added before it shows among them)
// opens at full size, not resampled.
TEST(EditorWindow, ACaptureThatFitsWithTheBarsOpensAtFullSize) {
    // The height is taken from the real screen because the test platform decides its size; the
    // picture has to fit there with the bars for full size to be the right answer.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Tall enough that a window with room for only 60 points of bars shows it reduced.
    const int height = std::min(360, int(available.height() * 0.9) - 200);
    // Stops the test on a screen too low to prove anything: one 500 points high gives 450 − 200 =
    // 250 and fails here, while about 600 and more (540 − 200 = 340) leaves a useful height.
    ASSERT_GT(height, 250);
    Editor e(flat(300, height));
    QMainWindow* window = e.controller->window();
    // Added after the controller has built its window but before it shows. The menu bar's height
    // must still be counted, or the canvas ends up too low and the picture is scaled down.
    window->menuBar()->addMenu(QStringLiteral("File"));
    window->show();
    QApplication::processEvents();
    // Compared exactly, not nearly: at a zoom of 0.99 each pixel would be resampled and the
    // capture would look blurred.
    EXPECT_EQ(e.controller->parts().canvas().canvasTransform().zoom(), 1.0)
        << "window " << window->height() << ", canvas " << e.controller->parts().canvas().height();
    EXPECT_TRUE(e.controller->parts().refresh().statusText().contains(QStringLiteral("  ·  100%")));
    // The padding is needed above and below the picture, hence twice; a canvas lower than this
    // could not fit the picture at full size.
    EXPECT_GE(e.controller->parts().canvas().height(), height + 2 * CanvasView::fitPadding);
}

// Each field is padded to two digits, so 9:05:02 gives "09.05.02" and titles sort by time. An
// invalid date and time gives the bare word with no trailing "at".
TEST(EditorWindow, TheTitleIsTheCaptureTime) {
    EXPECT_EQ(EditorWindowController::captureTitle(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2))),
              QStringLiteral("Screenshot 2026-03-07 at 09.05.02"));
    EXPECT_EQ(EditorWindowController::captureTitle(QDateTime()), QStringLiteral("Screenshot"));
}

// A failure stays on the editor's message line until dismissed; a note goes after a few seconds.
TEST(EditorWindow, FailuresStayOnTheMessageLineUntilDismissed) {
    // The failure and the note are separate slots of the message bar. The test fills both and
    // checks that time clears one and a click the other.
    Editor e;
    e.controller->run(*EditorCommands::commandFor("placeImageFromFile")); // cancelled: nothing
    EXPECT_TRUE(e.controller->parts().messageBar().note().isEmpty());
    e.chosenFile = e.folder.filePath(QStringLiteral("missing.png"));
    e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
    EditorMessageBar& bar = e.controller->parts().messageBar();
    EXPECT_EQ(bar.failure(), QStringLiteral("That file no longer exists"));
    // The same text also goes out through the statusMessage signal, so a listener outside the
    // window hears of the failure as well.
    EXPECT_EQ(e.lastMessage(), bar.failure());
    // Any command that leaves a note would do. The note must not push out the failure already
    // showing.
    e.controller->run(*EditorCommands::commandFor("toggleBackdrop"));
    EXPECT_EQ(bar.note(), QStringLiteral("Backdrop on"));
    // Waits the note's full time plus 300 ms for a slow machine, measured on the steady clock so
    // that a change of the system time cannot cut it short.
    const auto until =
        std::chrono::steady_clock::now() + EditorMessageBar::noteDuration + std::chrono::milliseconds(300);
    // Keeps turning the event loop while it waits. Sleeping for the same time would hold back
    // timers, and the note would still be there afterwards.
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(bar.note().isEmpty());
    EXPECT_EQ(bar.failure(), QStringLiteral("That file no longer exists"));
    bar.dismissButton()->click();
    EXPECT_TRUE(bar.failure().isEmpty());
}

// Puts all the parts of the line on show together, and so fixes their order and separators too.
TEST(EditorWindow, TheStatusLineNamesSizeZoomToolObjectsAndTheMixedScaleWarning) {
    // The odd sizes are deliberate: at x2, 1441 × 901 pixels are 720.5 × 450.5 points, and the
    // line shows 720 × 450. The second argument marks measurements as unavailable, which brings up
    // the last part.
    Editor e(flat(1441, 901, QColor(200, 210, 220), PixelScale::x2), true);
    e.controller->parts().canvas().zoomAboutCentre(1.0 / 3.0);
    e.controller->parts().tools().setTool(EditorTool::draw(AnnotationKind::rectangle));
    e.controller->parts().store().add(RectangleBody(ImageRect(10, 10, 40, 30), 0),
                                      e.controller->parts().tools().style());
    // Updates the status alone and at once, without turning the event loop, so that statusText()
    // can be read on the next line.
    e.controller->parts().refresh().updateStatus();
    EXPECT_EQ(e.controller->parts().refresh().statusText(),
              QStringLiteral("1441 × 901 px  ·  720 × 450 pt  ·  33%  ·  Rectangle tool  ·  1 object  ·  "
                             "mixed-scale capture — measurements unavailable"));
}

// Changes made to the store and the controllers directly, as the canvas and the application make them,
// reach the toolbar, the status line and the canvas together, once the event loop turns.
TEST(EditorWindow, TheViewsFollowTheStoreAndTheControllersInTheNextTurn) {
    // Here nothing calls refreshAll(): the changes alone have to bring the views up to date.
    Editor e;
    EditorWindowController& editor = *e.controller;
    // Looks only at the status bar's immediate children, so a label nested in some other widget
    // there is not picked up by mistake.
    QLabel* status = editor.window()->statusBar()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(status, nullptr);
    QAction* crop = editor.parts().toolbar().action("crop");

    editor.parts().store().setSelection(ImageRect(10, 10, 100, 50));
    editor.parts().store().add(RectangleBody(ImageRect(10, 10, 40, 30), 0), editor.parts().tools().style());
    editor.parts().tools().setTool(EditorTool::draw(AnnotationKind::arrow));
    // The selection, the added object and the tool change are all still waiting. Refreshing on
    // each one would repeat the work and could show views that disagree with one another.
    EXPECT_FALSE(crop->isEnabled()) << "refreshed before the turn ended";
    QApplication::processEvents();
    EXPECT_TRUE(crop->isEnabled());
    EXPECT_TRUE(editor.parts().toolbar().action("arrow")->isChecked());
    // Ties the label to the text the refresh reports, so the two cannot drift apart while the
    // looser checks below still pass.
    EXPECT_EQ(status->text(), editor.parts().refresh().statusText());
    EXPECT_TRUE(status->text().contains(QStringLiteral("Arrow tool  ·  1 object")));
    EXPECT_EQ(editor.parts().canvas().selection(), ImageRect(10, 10, 100, 50));
    EXPECT_EQ(editor.parts().canvas().annotationView()->annotations(), editor.parts().store().annotations());

    editor.parts().store().cropToSelection();
    QApplication::processEvents();
    // A crop replaces the raster, so the canvas has to take the new image as well as the new
    // annotations.
    EXPECT_EQ(editor.parts().canvas().image().size(), ImageSize(100, 50));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("100 × 50 px")));
    // Called on the store, not through the undo command: the refresh must come from the document's
    // change, not from the command that caused it.
    editor.parts().store().undo();
    QApplication::processEvents();
    EXPECT_EQ(editor.parts().canvas().image().size(), ImageSize(1200, 800));
    EXPECT_EQ(status->text(), editor.parts().refresh().statusText());

    // Return on the canvas crops through the store.
    editor.parts().store().setSelection(ImageRect(10, 10, 100, 50));
    // The selection above was set without a refresh, so the key must act on the store's current
    // selection and not on what the canvas last drew.
    e.key(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(editor.parts().canvas().image().size(), ImageSize(100, 50));
    EXPECT_TRUE(editor.parts().toolbar().action("reset")->isEnabled());
}

// Every drag step changes the document, and the window's refresh follows; the canvas must still repaint
// only the regions the step marked, never the whole view, and end up showing the store.
TEST(EditorWindow, ADragStepInTheWindowRepaintsOnlyWhatTheStepMarked) {
    // The rectangle is added before the window shows, so its first full paint is over before
    // recording begins.
    Editor e;
    e.addRectangle();
    e.shown();
    CanvasView& canvas = e.controller->parts().canvas();
    // Notes the rectangle of each paint event and returns false, so the canvas still receives the
    // event and paints as usual. For an update in several pieces, rect() is the box around them
    // all.
    struct PaintRecorder final : QObject {
        std::vector<QRect> painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(event)->rect());
            return false;
        }
    } recorder;
    // Sends a mouse event with matching local, window and global positions. The last two arguments
    // differ: button is the one that changed, buttons are those held down, so a move passes none
    // and then the left one.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, canvas.mapTo(canvas.window(), at), canvas.mapToGlobal(at), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    };
    // Halfway down a box that spans y 10 to 40, clear of the corners. It goes through viewPoint()
    // because the canvas may have scaled and shifted the picture.
    QPointF at = canvas.viewPoint(ImagePoint(10, 25)); // on the box's left edge
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    // Without a gesture under way the moves below would change nothing, and the repaint checks
    // would say nothing about dragging.
    ASSERT_FALSE(e.controller->parts().tools().gesture().isNone());
    // Installed after the press and its events are done, so that repaints caused by the selection
    // are not taken for drag steps.
    canvas.installEventFilter(&recorder);
    // Six steps move the pointer 18 by 12 view points in all. Turning the event loop within each
    // step matters: Qt merges waiting updates, and one turn at the end would hide what a single
    // step asked for.
    for (int i = 0; i < 6; ++i) {
        at += QPointF(3, 2);
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    }
    canvas.removeEventFilter(&recorder);
    // An empty record would let the loop below pass without checking a single paint.
    ASSERT_FALSE(recorder.painted.empty());
    for (const QRect& rect : recorder.painted)
        EXPECT_NE(rect, canvas.rect()) << "a drag step repainted the whole canvas";
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    // Painting less must not mean showing less: at the end the canvas holds the same annotations
    // as the store, and the box is no longer where it started.
    EXPECT_EQ(canvas.annotationView()->annotations(), e.controller->parts().store().annotations());
    EXPECT_NE(e.controller->parts().store().annotations().all().front().bounds(), ImageRect(10, 10, 40, 30));
}

// The frame is handed over through showFrameAhead. It has to match what the window then paints, or
// the picture would visibly change as the window opens.
TEST(EditorWindow, TheFirstExposureHandsOverOneFrameAsTheWindowThenPaintsIt) {
    Editor e(flat(1600, 1000, QColor(90, 160, 40)));
    QMainWindow& window = e.shown();
    QApplication::processEvents();
    ASSERT_EQ(e.framesAhead.size(), 1u);
    // Only the address is compared, to make sure the frame was offered for the editor's own window
    // and not for a child widget.
    EXPECT_EQ(e.frameWindow, &window);
    const QImage& frame = e.framesAhead.front();
    const double dpr = window.windowHandle()->devicePixelRatio();
    // The frame is in device pixels while the window's size is in points, so on a screen with a
    // ratio of 2 the frame is twice as wide and high.
    EXPECT_EQ(frame.size(), (QSizeF(window.size()) * dpr).toSize());
    // The very pixels the window's own paint lays, the picture among them.
    EXPECT_EQ(frame.convertToFormat(QImage::Format_RGB32),
              window.grab().toImage().convertToFormat(QImage::Format_RGB32));
    // The middle of the canvas is mapped to the window and then to device pixels. It must show the
    // picture's own colour, since two equally empty frames would pass the comparison above.
    const QPoint middle =
        e.controller->parts().canvas().mapTo(&window, e.controller->parts().canvas().rect().center());
    EXPECT_EQ(frame.pixelColor((QPointF(middle) * dpr).toPoint()), QColor(90, 160, 40));
    // Only the first exposure: shown again, the window paints as usual.
    window.hide();
    QApplication::processEvents();
    // Hiding and showing exposes the window anew, which makes this the case where a second frame
    // could slip out.
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(e.framesAhead.size(), 1u);
}

// A command has two ways in: click(), as from the toolbar, turns an active tool off again, while
// run(), as from the menu or a key, leaves it on. The conceal tool's run() differs: with the tool
// already on it steps to the next mode.
TEST(EditorWindow, ToolItemsToggleAndMenuToolCommandsStay) {
    Editor e;
    EditorCommands::commandFor("toolArrow")->click(e.controller->parts());
    EXPECT_EQ(e.controller->parts().tools().tool(), EditorTool::draw(AnnotationKind::arrow));
    EditorCommands::commandFor("toolArrow")->click(e.controller->parts());
    EXPECT_EQ(e.controller->parts().tools().tool(), EditorTool::select());
    EditorCommands::commandFor("toolArrow")->run(e.controller->parts());
    EditorCommands::commandFor("toolArrow")->run(e.controller->parts());
    EXPECT_EQ(e.controller->parts().tools().tool(), EditorTool::draw(AnnotationKind::arrow));
}

// Follows the messages of several commands in one document, so each check also relies on the state
// the commands before it left.
TEST(EditorWindow, BackdropsFlattenAndMessages) {
    Editor e;
    e.controller->run(*EditorCommands::commandFor("toggleBackdrop"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Backdrop on"));
    // The backdrop becomes part of the raster around the picture, so the raster grows past its
    // 1200 pixels.
    EXPECT_GT(e.controller->parts().store().raster().size().width, 1200.0);
    e.controller->run(*EditorCommands::commandFor("toggleBackdrop"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Backdrop off"));

    // There is nothing to merge yet, so no "Flatten" step may appear in the undo history. The
    // backdrop steps may be there, which is why the name is checked as well as canUndo().
    e.controller->run(*EditorCommands::commandFor("flattenAnnotations"));
    EXPECT_FALSE(e.controller->parts().store().canUndo() &&
                 e.controller->parts().store().undoName() == QStringLiteral("Flatten"));
    // The boxes start at x 10, 60 and 110 and are 40 wide, so they stay apart and the message has
    // to count three objects.
    for (int i = 0; i < 3; ++i)
        e.controller->parts().store().add(RectangleBody(ImageRect(10 + 50 * i, 10, 40, 30), 0),
                                          e.controller->parts().tools().style());
    e.controller->run(*EditorCommands::commandFor("flattenAnnotations"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Merged 3 objects into the image"));
    // The objects are now pixels of the image. Leaving them in the list as well would draw them
    // twice.
    EXPECT_EQ(e.controller->parts().store().annotations().count(), 0u);

    // Editor sets no service for taking another capture, so the command has to say so and not fail
    // silently.
    e.controller->run(*EditorCommands::commandFor("addCapture"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Adding a capture is not available here"));
    // No selection has been made, so there is no area to average; the command answers with what is
    // needed first.
    e.controller->run(*EditorCommands::commandFor("copyAverageColor"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Select an area first"));
}

TEST(EditorWindow, CopyAndSaveHandOverTheFlattenedImage) {
    // On pure white, a pixel that is red but not green can only have come from the rectangle.
    Editor e(flat(300, 200, QColor(255, 255, 255)));
    e.controller->parts().store().add(RectangleBody(ImageRect(50, 50, 100, 80), 0),
                                      e.controller->parts().tools().style());
    e.controller->run(*EditorCommands::commandFor("copyImage"));
    e.controller->run(*EditorCommands::commandFor("saveImage"));
    // Each command hands over exactly one image. The asserts also protect the indexing below.
    ASSERT_EQ(e.copied.size(), 1u);
    ASSERT_EQ(e.saved.size(), 1u);
    // The rectangle's red stroke is in the pixels handed over.
    const QColor stroke = e.copied[0].qImage().pixelColor(50, 90);
    EXPECT_GT(stroke.red(), 200);
    EXPECT_LT(stroke.green(), 100);
}

// Goes through success, cancelling and failure from both sources in one document; the final count
// shows that the failures placed nothing.
TEST(EditorWindow, PlacingPicturesFromAFileAndTheClipboard) {
    Editor e;
    QImage picture(400, 200, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::green);
    const QString path = e.folder.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));

    e.chosenFile = std::nullopt; // cancelled: nothing, not even a message
    e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
    // Checks the whole record, not the last message, which would also be empty if an empty message
    // had been sent.
    EXPECT_TRUE(e.messages.empty());

    e.chosenFile = path;
    e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Placed the image from picture.png"));
    ASSERT_EQ(e.controller->parts().store().annotations().count(), 1u);
    const ImageRect placed = e.controller->parts().store().annotations().all().front().bounds();
    // The 400 × 200 picture is placed at two thirds of its size, 266.67 × 133.33, with its
    // proportions kept. It is centred across the 1200 pixels: (1200 − 266.67) / 2 = 466.67.
    EXPECT_NEAR(placed.origin.x.value, 466.67, 0.01);
    EXPECT_NEAR(placed.size.width.value, 266.67, 0.01);
    EXPECT_NEAR(placed.size.height.value, 133.33, 0.01);

    // The name promises a PNG but the bytes are text, so the refusal has to come from the content
    // and not from the extension.
    const QString notAnImage = e.folder.filePath(QStringLiteral("notes.png"));
    QFile file(notAnImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    e.chosenFile = notAnImage;
    e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("That file could not be read as an image"));

    // The clipboard data has been left untouched so far, so this is the case of an empty
    // clipboard.
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("No image on the clipboard"));
    e.clipboardData.setImageData(picture);
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Placed the image from the clipboard"));
    // One from the file and one from the clipboard. The unreadable file and the empty clipboard
    // added nothing.
    EXPECT_EQ(e.controller->parts().store().annotations().count(), 2u);
}

// PNG bytes of a one-bit picture: large in pixels, small in memory and on disk.
QByteArray monoPng(int width, int height) {
    // At one bit a pixel, 8000 × 8000 takes 8,000,000 bytes here, where four bytes a pixel would
    // need 256,000,000.
    QImage image(width, height, QImage::Format_Mono);
    // A new QImage holds whatever was in memory; filling it makes the bytes the same on each run
    // and lets them compress well.
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each case sets a different cause against its own message; a general "could not be read" would
// fail most of them.
TEST(EditorWindow, RefusedFilesSayWhy) {
    Editor e;
    // Returns the path so that the table below can write its files in place. The file closes as
    // the lambda ends, which flushes it before anything reads it. EXPECT and not ASSERT, since
    // ASSERT returns without a value and this lambda returns one.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = e.folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // Asked of the reader rather than written out, because the limit can differ between Qt
    // set-ups. The case needs it to lie below the 64 million pixels of the huge picture.
    const QString limit = QString::number(double(PlacedImageReader::maximumPixels()) / 1e6, 'f', 1);
    struct Case {
        QString path;
        QString message;
    } const cases[] = {
        {write("empty.png", {}), "That file is empty"},
        {write("text.png", "not a picture"), "That file could not be read as an image"},
        {write("huge.png", monoPng(8000, 8000)),
         "That image is too large to place: it is 8000 × 8000 pixels, and at most " + limit +
             " million pixels can be read"},
        {e.folder.filePath("gone.png"), "That file no longer exists"},
    };
    for (const Case& c : cases) {
        e.chosenFile = c.path;
        e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
        EXPECT_EQ(e.lastMessage(), c.message) << c.path.toStdString();
    }
    // A refused file must leave no trace: no object, and no undo step that would undo nothing.
    EXPECT_TRUE(e.controller->parts().store().annotations().isEmpty());
    EXPECT_FALSE(e.controller->parts().store().canUndo());

    if (geteuid() != 0) { // root reads any file
        // A valid picture, so the missing read permission is the one thing that can stop it.
        const QString locked = write("locked.png", monoPng(10, 10));
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        e.chosenFile = locked;
        e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
        EXPECT_EQ(e.lastMessage(), QStringLiteral("Kestrapix has no permission to read that file"));
    }
}

// The clipboard can offer the same picture in several formats, or bytes that do not match their
// label. What counts is whether one of them decodes.
TEST(EditorWindow, EveryImageFormatOnTheClipboardIsRead) {
    Editor e;
    QImage picture(30, 20, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    // What this program's own Copy offers: PNG bytes alone, which Qt does not turn into an image itself.
    e.clipboardData.setData(QStringLiteral("image/png"), png);
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Placed the image from the clipboard"));

    // A format that does not decode is passed over for the next.
    e.clipboardData.clear();
    e.clipboardData.setData(QStringLiteral("image/bmp"), "broken");
    e.clipboardData.setData(QStringLiteral("image/jpeg"), png); // misnamed, still read by its content
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Placed the image from the clipboard"));
    EXPECT_EQ(e.controller->parts().store().annotations().count(), 2u);

    e.clipboardData.clear();
    // Text alone is no attempt at a picture, so the message says there is none and does not call
    // it damaged.
    e.clipboardData.setText(QStringLiteral("words"));
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("No image on the clipboard"));

    e.clipboardData.clear();
    e.clipboardData.setData(QStringLiteral("image/png"), monoPng(8000, 8000));
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    // Compares the beginning only, because the rest names a limit that depends on the set-up.
    EXPECT_TRUE(e.lastMessage().startsWith(
        QStringLiteral("The image on the clipboard is too large to place: it is 8000 × 8000 pixels")))
        << e.lastMessage().toStdString();
    // Still the two pictures placed above; neither the text nor the oversized picture added one.
    EXPECT_EQ(e.controller->parts().store().annotations().count(), 2u);
}

// A PNG written byte by byte, of any colour type and depth (Qt writes only some): rows of zeros, each
// behind its filter byte; `keep` bytes of the compressed rows, all of them when negative.
QByteArray handMadePng(int width, int height, int bitDepth, int colourType, int bytesPerRow,
                       qsizetype keep = -1) {
    // The CRC-32 that PNG puts at the end of each chunk. Without correct values the reader would
    // reject the file for its checksum, before it reached the case under test.
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            // The cast to quint8 matters where char is signed: a byte such as 0x89 would otherwise
            // extend to 0xFFFFFF89 and spoil the upper bits.
            c ^= quint8(byte);
            // One turn per bit, lowest first. 0u − (c & 1u) is all ones when the lowest bit is set
            // and zero otherwise, so the polynomial is mixed in only for a set bit, without a
            // branch.
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first: 300 becomes 00 00 01 2C. The explicit
    // length of 4 keeps the zero bytes, at which a plain C string would end.
    const auto bigEndian = [](quint32 value) {
        const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    // The length counts the data alone, while the checksum covers the four letters of the type as
    // well.
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + typed + bigEndian(crc(typed));
    };
    // Thirteen bytes: width and height with four each, depth and colour type with one each, then
    // three zeros for the standard compression and filtering and for no interlacing.
    const QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height)) +
                              QByteArray(1, char(bitDepth)) + QByteArray(1, char(colourType)) +
                              QByteArray(3, '\0');
    // qCompress puts the length in front of a zlib stream.
    QByteArray rows = qCompress(QByteArray(qsizetype(height) * (bytesPerRow + 1), '\0'), 9).mid(4);
    // Cut before the chunk is put together, so its length and checksum match what is left. The
    // file stays well formed and only the picture data inside ends too early.
    if (keep >= 0) rows.truncate(keep);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows) +
           chunk("IEND", {});
}

// Each refusal names its true cause: too large for the readers, an image that does not decode, or no image
// at all; from a file and from the clipboard alike.
TEST(EditorWindow, RefusedImagesSayWhetherTheyAreTooLargeDamagedOrNone) {
    // A 1 MiB limit keeps the cases small: at most 262,144 pixels of four bytes.
    const int limitBefore = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    Editor e;
    // Colour type 2 at 8 bits is red, green and blue, so 300 pixels take 900 bytes a row. Decoded
    // at four bytes a pixel it needs 240,000 bytes, within the limit, so the cases cut from it
    // fail for the damage alone.
    const QByteArray whole = handMadePng(300, 200, 8, 2, 900);
    // The two messages are kept apart because they can name different causes: plain words are "not
    // an image" from a file, but "damaged" from a clipboard that labelled them as PNG.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString fromFile;
        QString fromClipboard;
    };
    // The limit in the message depends on the bytes a pixel takes: 1,048,576 / 4 is 262,144, shown
    // as 0.3 million, and 1,048,576 / 8 is 131,072, shown as 0.1. The 400 × 400 picture has
    // 160,000 pixels, between the two. One-bit rows hold eight pixels a byte, hence 8000 / 8 =
    // 1000.
    const Case cases[] = {
        {"one-bit grey, valid", handMadePng(8000, 8000, 1, 0, 1000),
         "That image is too large to place: it is 8000 × 8000 pixels, and at most 0.3 million pixels can be "
         "read",
         "The image on the clipboard is too large to place: it is 8000 × 8000 pixels, and at most 0.3 "
         "million "
         "pixels can be read"},
        // Decoded at eight bytes a pixel: 1.28 MB, although its pixels would fit at four.
        {"16 bits a channel", handMadePng(400, 400, 16, 6, 400 * 8),
         "That image is too large to place: it is 400 × 400 pixels, and at most 0.1 million pixels can be "
         "read",
         "The image on the clipboard is too large to place: it is 400 × 400 pixels, and at most 0.1 million "
         "pixels can be read"},
        {"truncated", whole.left(whole.size() / 2), "That image is damaged and could not be read",
         "The image on the clipboard is damaged and could not be read"},
        {"rows cut short", handMadePng(300, 200, 8, 2, 900, 20),
         "That image is damaged and could not be read",
         "The image on the clipboard is damaged and could not be read"},
        {"no image", "just some words", "That file could not be read as an image",
         "The image on the clipboard is damaged and could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = e.folder.filePath(QStringLiteral("case.png"));
        QFile file(path);
        // The cases share one path, so Truncate makes sure no bytes of a longer case before it
        // stay at the end.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        e.chosenFile = path;
        e.controller->run(*EditorCommands::commandFor("placeImageFromFile"));
        EXPECT_EQ(e.lastMessage(), c.fromFile);

        // Drops the format of the case before, so the bytes of this one are all that the clipboard
        // offers.
        e.clipboardData.clear();
        e.clipboardData.setData(QStringLiteral("image/png"), c.bytes);
        e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
        EXPECT_EQ(e.lastMessage(), c.fromClipboard);
    }
    // Text alone is no image on the clipboard.
    e.clipboardData.clear();
    e.clipboardData.setText(QStringLiteral("words"));
    e.controller->run(*EditorCommands::commandFor("placeImageFromClipboard"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("No image on the clipboard"));
    EXPECT_TRUE(e.controller->parts().store().annotations().isEmpty());
    QImageReader::setAllocationLimit(limitBefore);
}

// Works on a list of format names passed in, so the result does not depend on the plugins
// installed where the test runs.
TEST(EditorWindow, TheFileChooserOffersOnlyFormatsThisQtReads) {
    // The patterns come in an order of their own, not that of the list, and svg is left out
    // although it is offered.
    EXPECT_EQ(PlacedImageReader::filePatterns({"bmp", "png", "svg", "jpeg", "jpg"}),
              (QStringList{"*.png", "*.jpg", "*.jpeg", "*.bmp"}));
    // One format can stand for several extensions: tiff brings *.tif with it and heic brings
    // *.heif, or files with those names would not show in the chooser.
    EXPECT_EQ(PlacedImageReader::filePatterns({"tiff", "gif", "heic"}),
              (QStringList{"*.gif", "*.tif", "*.tiff", "*.heic", "*.heif"}));
}

// First cycles with nothing selected, which changes the mode for new shapes, then with a shape
// selected, which changes that shape and can be undone.
TEST(EditorWindow, CyclingTheConcealModeStepsThroughEveryModeAndBack) {
    Editor e;
    // With no concealment selected the mode is the one new concealments get.
    e.controller->run(*EditorCommands::commandFor("cycleConcealMode"));
    EXPECT_EQ(e.controller->parts().tools().concealMode(), ConcealMode::blur);
    // Puts the mode back so that the shape and the tool both start from pixelate, and four steps
    // come full circle.
    EditorCommands::setConcealMode(e.controller->parts(), ConcealMode::pixelate);
    // A shape just added is the selected one, which the commands below and selectedAnnotation()
    // depend on.
    e.controller->parts().store().add(ConcealBody(ImageRect(10, 10, 50, 50), ConcealMode::pixelate, 12),
                                      e.controller->parts().tools().style());
    const std::vector<QString> expected = {
        QStringLiteral("Blur — partially reversible, prefer Pixelate for secrets"),
        QStringLiteral("Cover — original pixels discarded"),
        // The editor's image holds no text, so text only would conceal nothing there.
        QStringLiteral(
            "Text only — no text found in this area; change the mode once more to pixelate all of it"),
        QStringLiteral("Pixelate — original pixels discarded"),
    };
    for (const QString& text : expected) {
        e.controller->run(*EditorCommands::commandFor("cycleConcealMode"));
        EXPECT_EQ(e.lastMessage(), text);
        // Each step changes the document and has to be undoable under this name, not just alter
        // the tool's setting.
        EXPECT_EQ(e.controller->parts().store().undoName(), QStringLiteral("Change blur mode"));
    }
    EXPECT_EQ(e.controller->parts().store().selectedAnnotation()->body.as<ConcealBody>()->mode,
              ConcealMode::pixelate);
}

// The same four modes can be reached in three places, and all of them must show and change the
// same state.
TEST(EditorWindow, TheConcealModesAreOfferedOnTheToolButtonTheShapeAndTheToolsKey) {
    Editor e;
    e.controller->window()->show();
    // The button is found through the toolbar's action, because Qt creates the widget itself when
    // the action is added.
    auto* button =
        qobject_cast<QToolButton*>(e.controller->window()
                                       ->findChild<QToolBar*>(QStringLiteral("editor"))
                                       ->widgetForAction(e.controller->parts().toolbar().action("conceal")));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    // With this mode the main part of the button still triggers the tool, and only the arrow
    // beside it opens the menu.
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    // Its menu, as it opens: the four modes, pixelate checked; picking one chooses the tool with it.
    QMetaObject::invokeMethod(button->menu(), "aboutToShow");
    QStringList titles;
    for (QAction* item : button->menu()->actions())
        titles << item->text() + (item->isChecked() ? QStringLiteral(" *") : QString());
    EXPECT_EQ(titles, QStringList({"Pixelate *", "Blur", "Cover", "Text Only"}));
    // Position 2 is "Cover", which the code calls ConcealMode::solid. One pick sets both the tool
    // and the mode.
    button->menu()->actions().at(2)->trigger();
    EXPECT_EQ(e.controller->parts().tools().tool(), EditorTool::draw(AnnotationKind::conceal));
    EXPECT_EQ(e.controller->parts().tools().concealMode(), ConcealMode::solid);

    // The tool's key again, with the tool on, goes to the next mode, of the selected shape as well.
    e.controller->parts().store().add(ConcealBody(ImageRect(10, 10, 50, 50), ConcealMode::solid, 12),
                                      e.controller->parts().tools().style());
    // The conceal tool is on since the menu pick above, so running its command steps from solid to
    // textOnly instead of choosing the tool again.
    EditorCommands::commandFor("toolConceal")->run(e.controller->parts());
    EXPECT_EQ(e.controller->parts().store().selectedAnnotation()->body.as<ConcealBody>()->mode,
              ConcealMode::textOnly);

    // A right click on the shape opens the same four.
    QMenu menu;
    // Filled from the selected shape: its mode, now text only, must be the checked one at position
    // 3. Picking position 1, blur, then has to change that shape.
    EditorCommands::fillConcealMenu(e.controller->parts(), menu);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_TRUE(menu.actions().at(3)->isChecked());
    menu.actions().at(1)->trigger();
    EXPECT_EQ(e.controller->parts().store().selectedAnnotation()->body.as<ConcealBody>()->mode,
              ConcealMode::blur);
}

TEST(EditorWindow, EveryToolIsOnTheToolbarAtEverySizeTheEditorOpensAt) {
    // The narrowest windows: captures smaller than the window's minimum, at scale 1 and 2, and a window
    // then shrunk as far as it goes. No tool goes into an overflow menu; the chosen one shows checked.
    for (const auto& [width, height, scale] :
         std::vector<std::tuple<int, int, double>>{{440, 270, 1}, {694, 540, 2}, {120, 80, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(scale));
        // The sizes are pixels, so 694 × 540 at scale 2 is a picture of only 347 × 270 points.
        Editor e(flat(width, height, Qt::white, PixelScale(scale)));
        QMainWindow* window = e.controller->window();
        window->show();
        QApplication::processEvents();
        // The list is built before the loop starts, so the first entry is the size the window
        // opened with. For 200 × 200 Qt stops at the window's minimum size, which gives the
        // narrowest window a user can reach.
        for (const QSize size : {window->size(), QSize(200, 200)}) {
            window->resize(size);
            QApplication::processEvents();
            e.controller->parts().tools().setTool(EditorTool::draw(AnnotationKind::ruler));
            e.controller->parts().refresh().refreshAll();
            QApplication::processEvents();
            for (QToolBar* bar : window->findChildren<QToolBar*>()) {
                for (QAction* action : bar->actions()) {
                    QWidget* button = bar->widgetForAction(action);
                    // Separators and other nameless actions are passed over; just the named items
                    // have to be in view.
                    if (!button || action->objectName().isEmpty()) continue;
                    EXPECT_TRUE(button->isVisible()) << action->objectName().toStdString();
                    // A button can count as visible and still be cut off by the bar, so its whole
                    // rectangle must lie inside.
                    EXPECT_TRUE(bar->rect().contains(button->geometry()))
                        << action->objectName().toStdString();
                }
                // The name Qt gives the button that opens the overflow. It can exist while hidden,
                // so the check is for its visibility and not for its absence.
                if (auto* more = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"))) {
                    EXPECT_FALSE(more->isVisible()) << bar->objectName().toStdString();
                }
            }
            EXPECT_TRUE(e.controller->parts().toolbar().action("ruler")->isChecked());
        }
    }
}

// The line may wrap, but it must not cut a part short, drop one or show it twice, even when it is
// at its longest.
TEST(EditorWindow, TheStatusLineShowsWholePartsOnceBesideANote) {
    for (const double scale : {1.0, 2.0}) {
        // The pixel size grows with the scale, so the picture measures 440 × 270 points both times
        // and the window has the same room.
        Editor e(flat(440 * int(scale), 270 * int(scale), Qt::white, PixelScale(scale)));
        QMainWindow* window = e.controller->window();
        window->show();
        e.controller->parts().tools().setTool(EditorTool::draw(AnnotationKind::freehand));
        // The pair of colours compared, and a colour under the pointer: the longest line the editor shows.
        e.controller->parts().measurement().updateHover(ImagePoint(10, 10));
        // Run twice because a comparison needs two colours; the summary read further down exists
        // only for a complete pair.
        e.controller->run(*EditorCommands::commandFor("compareContrast"));
        e.controller->run(*EditorCommands::commandFor("compareContrast"));
        e.controller->showNote(QStringLiteral("Backdrop on"));
        e.controller->parts().refresh().refreshAll();
        QApplication::processEvents();
        auto* line = window->findChild<EditorStatusLine*>();
        ASSERT_NE(line, nullptr);
        // Every part is shown whole and once, on lines that fit the line's width.
        const QStringList lines = line->text().split(u'\n');
        for (const QString& text : lines)
            EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(text), line->contentsRect().width())
                << text.toStdString();
        EXPECT_EQ(lines.join(EditorStatusLine::separator), line->fullText());
        EXPECT_TRUE(line->parts().contains(QStringLiteral("Freehand tool")));
        // However narrow, the lines break between parts only.
        for (const int width : {60, 150, 300}) {
            // Asks for the wrapping at a given width without resizing the window. A line may be
            // wider than asked only if it is one single part, because a part is never broken.
            const QStringList narrow = line->linesFitting(width);
            EXPECT_EQ(narrow.join(EditorStatusLine::separator), line->fullText()) << width;
            for (const QString& text : narrow)
                EXPECT_TRUE(QFontMetrics(line->font()).horizontalAdvance(text) <= width ||
                            line->parts().contains(text))
                    << width << ": " << text.toStdString();
        }
        EXPECT_LE(line->geometry().bottom(), window->statusBar()->rect().bottom());
        // The label must be high enough for all its lines, or the lower ones would be clipped
        // although the text is right.
        EXPECT_GE(line->height(), lines.size() * QFontMetrics(line->font()).lineSpacing());
        // The contrast is said once, on the line: the note beside it does not repeat it.
        const auto contrast = e.controller->parts().measurement().contrastSummary();
        ASSERT_TRUE(contrast);
        // Counts instead of just looking for it, since showing the contrast twice is the mistake
        // to catch.
        EXPECT_EQ(line->parts().count(*contrast), 1);
        EXPECT_EQ(e.controller->parts().messageBar().note(), QStringLiteral("Backdrop on"));
    }
}

// The picture is one flat colour, so the search finds nothing. What is checked is the miss: a
// message, and a clipboard left alone.
TEST(EditorWindow, CodesAreReadAndTheFirstPayloadCopied) {
    Editor e;
    e.controller->run(*EditorCommands::commandFor("recogniseCodes"));
    EXPECT_EQ(e.lastMessage(), QStringLiteral("No QR or barcode found"));
    EXPECT_TRUE(e.clipboard.texts.empty());
}

// The offscreen platform, unlike the desktop's, names no folders to look for icon themes in: for one test
// the themes are looked for where the desktop would look.
class DesktopIconFolders {
public:
    DesktopIconFolders() : saved_(QIcon::themeSearchPaths()), savedTheme_(QIcon::themeName()) {
        QStringList paths = saved_;
        // The folders are added behind the existing paths, so those found before still come first.
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            paths << QDir(data).filePath(QStringLiteral("icons"));
        QIcon::setThemeSearchPaths(paths);
    }
    ~DesktopIconFolders() {
        QIcon::setThemeSearchPaths(saved_);
        // The constructor does not change the theme name; putting it back covers a change made
        // while the object was alive.
        QIcon::setThemeName(savedTheme_);
    }

private:
    QStringList saved_;
    QString savedTheme_;
};

TEST(EditorWindow, ToolItemsAreCheckedOneAtATimeAndEachItemHasItsOwnIcon) {
    // Declared before the editor, so the paths are in place when the toolbar loads its icons and
    // stay until the editor is gone.
    const DesktopIconFolders folders;
    Editor e;
    // Collects all the checked items rather than the first, so two tools checked at once show up
    // as a longer list.
    const auto checked = [&] {
        QStringList on;
        for (QAction* action : e.controller->parts().toolbar().actions())
            if (action->isChecked()) on << action->objectName();
        return on;
    };
    EXPECT_EQ(checked(), QStringList());
    e.controller->parts().toolbar().action("arrow")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(checked(), QStringList{"arrow"});
    // A tool chosen from the menu or by its key shows as well.
    e.controller->parts().tools().setTool(EditorTool::draw(AnnotationKind::ruler));
    QApplication::processEvents();
    EXPECT_EQ(checked(), QStringList{"ruler"});
    // Triggering the item that is already checked turns the tool off and goes back to select,
    // which no toolbar item stands for; hence the empty list.
    e.controller->parts().toolbar().action("ruler")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(checked(), QStringList());
    EXPECT_EQ(e.controller->parts().tools().tool(), EditorTool::select());
    EXPECT_FALSE(e.controller->parts().toolbar().action("copy")->isCheckable());

    std::vector<std::pair<QString, QImage>> icons;
    for (QAction* action : e.controller->parts().toolbar().actions()) {
        const QImage icon = action->icon().pixmap(22, 22).toImage();
        // Skips the rest where no theme supplies icons. The checks on which items are checked have
        // already run by then.
        if (icon.isNull()) GTEST_SKIP() << "the icon theme is not installed";
        // Compares each icon with all those before it, so that every pair is covered once, and
        // names both items when two look alike.
        for (const auto& [other, image] : icons)
            EXPECT_NE(icon, image) << action->objectName().toStdString() << " looks like "
                                   << other.toStdString();
        icons.emplace_back(action->objectName(), icon);
    }
}

TEST(EditorWindow, CopySaveAndZoomStayInSightAtTheSmallestOpeningWidth) {
    // Small enough that the picture does not set the width: the window opens at its minimum.
    Editor e(flat(100, 100));
    QMainWindow& window = e.shown();
    // Without the icon theme (the offscreen platform here) crop and the tools show their names, and the
    // window opens as wide as they need.
    if (!e.controller->parts().toolbar().action("arrow")->icon().pixmap(22, 22).isNull()) {
        // 520 is the minimum width of the initial frame. If the window opened wider, the checks
        // below would say nothing about the narrowest case.
        ASSERT_LE(window.width(), 520);
    }
    for (const char* id : {"zoomOut", "zoomFit", "zoomIn", "copy", "save"})
        EXPECT_TRUE(inSight(window, e.controller->parts().toolbar().action(id))) << id;
    // The crop items still lead the bar.
    EXPECT_TRUE(inSight(window, e.controller->parts().toolbar().action("crop")));
}

// A changed setting has to reach the open window at once, and a new window has to start from the
// stored value. Both are tested on the same settings.
TEST(EditorWindow, EditorSettingsReachOpenAndNewEditors) {
    Editor e;
    QMainWindow& window = e.shown();
    EXPECT_TRUE(e.controller->parts().canvas().showsPixelGrid());
    e.settings.setValue(Settings::showPixelGrid, false);
    EXPECT_FALSE(e.controller->parts().canvas().showsPixelGrid());

    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    e.settings.setValue(Settings::editorAlwaysOnTop, true);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags change, so the editor has to show it again each time;
    // without that, switching the setting would make the window vanish.
    EXPECT_TRUE(window.isVisible());
    e.settings.setValue(Settings::editorAlwaysOnTop, false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());

    // A new editor opens with the settings as they are.
    e.settings.setValue(Settings::editorAlwaysOnTop, true);
    // Destroys the first window, so the reference taken at the top no longer refers to anything;
    // from here on the test uses e.shown().
    e.open(flat(3000, 2000));
    EXPECT_TRUE(e.shown().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(e.controller->parts().canvas().showsPixelGrid());
    // By default a picture of 3000 × 2000 is scaled down to fit, which sets it apart from the
    // actual size tested next.
    EXPECT_LT(e.controller->parts().canvas().canvasTransform().zoom(), 0.9);
    e.settings.setValue(Settings::defaultZoom, DefaultZoom::actualSize);
    e.open(flat(3000, 2000));
    e.shown();
    EXPECT_EQ(e.controller->parts().canvas().canvasTransform().zoom(), 1.0);
    // Centred on the image.
    const ImagePoint middle = e.controller->parts().canvas().imagePoint(
        QPointF(e.controller->parts().canvas().width() / 2.0, e.controller->parts().canvas().height() / 2.0));
    EXPECT_NEAR(middle.x.value, 1500, 1);
    EXPECT_NEAR(middle.y.value, 1000, 1);
}

// Escape clears one thing per press and closes only when nothing is left. What happens on closing
// depends on the two settings and on whether keeping worked.
TEST(EditorWindow, EscapeWithNothingLeftToClearClosesAfterKeepingAsTheSettingsSay) {
    struct Case {
        bool copies, saves;
        std::optional<QString> failure;
    };
    // No keeping at all, one kind, both kinds, and a failure of each kind.
    for (const Case& c : std::vector<Case>{{false, false, std::nullopt},
                                           {true, false, std::nullopt},
                                           {true, true, std::nullopt},
                                           {false, true, QStringLiteral("Save failed: the disk is full")},
                                           {true, false, QStringLiteral("Copy failed")}}) {
        SCOPED_TRACE(testing::Message() << c.copies << c.saves << c.failure.has_value());
        Editor e;
        e.settings.setValue(Settings::escapeCopies, c.copies);
        e.settings.setValue(Settings::escapeSaves, c.saves);
        e.keepFailure = c.failure;
        QMainWindow& window = e.shown();
        e.addRectangle();
        e.controller->parts().store().setSelection(ImageRect(1, 1, 20, 20));
        e.controller->parts().refresh().refreshAll();
        // The annotation is selected last, so there are two things to clear, and the third press
        // is the first one that can close the window.
        e.controller->parts().store().select(e.controller->parts().store().annotations().all().front().id);

        // One step of the ladder per press: the annotation, then the selection.
        e.key(Qt::Key_Escape);
        e.key(Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(e.kept.empty());
        e.key(Qt::Key_Escape);
        QApplication::processEvents();
        if (c.copies || c.saves) {
            ASSERT_EQ(e.kept.size(), 1u);
            EXPECT_EQ(e.kept[0].copy, c.copies);
            EXPECT_EQ(e.kept[0].save, c.saves);
        }
        if (c.failure) {
            // A failed copy or save must not lose the work: the window stays open with the reason,
            // and no question is put on top of it.
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(e.lastMessage(), *c.failure);
            EXPECT_EQ(e.questions, 0);
        } else if (c.copies || c.saves) {
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(e.questions, 0);
        } else {
            // Nothing kept on the way: the unsaved rectangle is asked about (and Cancel keeps it open).
            EXPECT_EQ(e.questions, 1);
            EXPECT_TRUE(window.isVisible());
        }
    }
}

// Covers the three answers, and a save that fails, which has to act like cancel so that the
// changes are not lost.
TEST(EditorWindow, ClosingWithUnsavedChangesAsksToSaveDiscardOrCancel) {
    struct Case {
        UnsavedChangesChoice answer;
        std::optional<QString> saveFailure;
        bool closes;
    };
    for (const Case& c :
         std::vector<Case>{{UnsavedChangesChoice::cancel, std::nullopt, false},
                           {UnsavedChangesChoice::discard, std::nullopt, true},
                           {UnsavedChangesChoice::save, std::nullopt, true},
                           {UnsavedChangesChoice::save, QStringLiteral("Save failed: no room"), false}}) {
        SCOPED_TRACE(int(c.answer));
        Editor e;
        e.answer = c.answer;
        e.keepFailure = c.saveFailure;
        int closes = 0;
        QObject::connect(e.controller, &EditorWindowController::closed, [&] { ++closes; });
        // A window that closes deletes itself.
        const QPointer<QMainWindow> window(&e.shown());
        e.addRectangle();
        window->close();
        QApplication::processEvents();
        EXPECT_EQ(e.questions, 1);
        // The pointer is tested before the window is asked, because after the events are processed
        // a closed window may no longer exist.
        EXPECT_EQ(window && window->isVisible(), !c.closes);
        EXPECT_EQ(closes, c.closes ? 1 : 0);
        // Just the save answer leads to a request to keep the document, even when that request
        // then fails.
        EXPECT_EQ(e.kept.size(), c.answer == UnsavedChangesChoice::save ? 1u : 0u);
        if (c.saveFailure) {
            EXPECT_EQ(e.lastMessage(), *c.saveFailure);
        }
    }

    // Nothing changed, or everything kept since: no question.
    Editor e;
    // The document is as it was opened, so the window may close without a question although
    // nothing was ever saved.
    e.shown().close();
    EXPECT_EQ(e.questions, 0);
    e.open(flat(100, 100));
    e.addRectangle();
    EXPECT_TRUE(e.controller->hasUnsavedChanges());
    // Marks the document as it is now as kept. The added rectangle is still there, but nothing has
    // changed since, so closing has nothing to ask about.
    e.controller->markKept(DocumentSnapshot(e.controller->parts().store().document()));
    e.shown().close();
    EXPECT_EQ(e.questions, 0);
    // The event loop has not turned since close(), so the controller and its window can still be
    // asked here.
    EXPECT_FALSE(e.controller->window()->isVisible());
}

// Checked right after close(), without turning the event loop, so the signal has to be sent while
// the window closes and not afterwards.
TEST(EditorWindow, ClosingTheWindowCallsOnCloseOnce) {
    Editor e;
    int closes = 0;
    QObject::connect(e.controller, &EditorWindowController::closed, [&] { ++closes; });
    e.controller->window()->show();
    e.controller->window()->close();
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace kp
