#pragma once

#include "KPAnnotations/ConcealBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPDocument/ShotDocument.h"
#include "KPEditorUI/EditorTool.h"
#include "KPEditorUI/TextClipboard.h"
#include "KPImaging/RasterImage.h"
#include "KPRecognition/TextRecognizer.h"
#include "KPRecognitionUI/RecognizedTextPresenter.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QToolButton;
class QMimeData;
class QScreen;
class QWidget;
class QToolBar;

namespace kp {

class CanvasView;
class EditorMessageBar;
class EditorStatusLine;
class MeasurementController;
class SettingsStore;
class TextResultWindowController;
class ToolController;
struct RecognizedText;

enum class UnsavedChangesChoice : int { save, discard, cancel };

// What the editor reaches outside itself: the clipboard's text and image, and the file chooser. The
// application gives it the desktop's; tests give it fakes.
struct EditorServices {
    TextClipboard* clipboard = nullptr;                 // none: the desktop clipboard
    TextRecognizerFactory makeTextRecognizer;           // none: TextRecognizer::fromSettings
    std::function<const QMimeData*()> clipboardData;    // none: the desktop clipboard's contents
    std::function<std::optional<QString>()> chooseFile; // none: a file dialog; no value when cancelled
    // What to do with changes not yet saved or copied when the window is asked to close; none: a message
    // box asks.
    std::function<UnsavedChangesChoice()> askAboutUnsavedChanges;
    // Puts a frame of the just-exposed window (in device pixels) on the screen at once, ahead of the window's
    // own first paint, which lays the same pixels; none: that paint is the first frame.
    std::function<void(QWidget& window, const QImage& frame)> showFrameAhead;
};

// What the editor hands its owner to keep before it closes: a copy, a save, or both.
struct KeepRequest {
    bool copy = false;
    bool save = false;
};

// The window of one shot being edited: it owns the shot's document store, the canvas that shows and edits
// it, the tool controller and the measurement controller, keeps the toolbar and the status line up to
// date, and carries every editor command. The application sets the `on…` callbacks and shows the window.
class EditorWindowController final : public QObject {
    Q_OBJECT

public:
    EditorWindowController(RasterImage image, bool measurementUnavailable, QScreen* onScreen,
                           SettingsStore& settings, EditorServices services = {});
    ~EditorWindowController() override;
    EditorWindowController(const EditorWindowController&) = delete;
    EditorWindowController& operator=(const EditorWindowController&) = delete;

    std::function<void(const RasterImage&)> onCopy;
    std::function<void(const RasterImage&)> onSave;
    std::function<void()> onClose;
    std::function<void()> onRequestAppend;
    std::function<void(const QString&)> onStatusMessage;
    // Keeps the flattened shot as asked (copies it, saves it by the settings, or both) on the editor's way
    // out, and then calls `done` once: with nothing when all went well, else with why not, for the editor
    // to say while it stays open.
    using KeepDone = std::function<void(const std::optional<QString>& failure)>;
    std::function<void(const RasterImage&, KeepRequest, KeepDone done)> onKeep;

    [[nodiscard]] QMainWindow* window() const;
    [[nodiscard]] DocumentStore& store() { return *store_; }
    [[nodiscard]] CanvasView& canvas() { return *canvas_; }
    [[nodiscard]] ToolController& tools() { return *tools_; }
    [[nodiscard]] MeasurementController& measurement() { return *measurement_; }
    [[nodiscard]] TextResultWindowController* textResultWindow() const { return recognizedText_.window(); }

    // The window's content rectangle for an image of that logical size on a screen's available area, with
    // `around` the room the window needs beside the image (its bars and the canvas's margin), so that an
    // image that fits opens at full size.
    // `decoration` is what the window manager's frame adds: a window that fits with it shows the image at
    // full size, a larger one takes nine tenths of the screen.
    [[nodiscard]] static QRectF initialFrame(QSizeF logicalSize, QRectF visibleFrame, QSizeF around,
                                             QSizeF decoration);
    // The room the window needs beside the image now, with the bars it has
    // (EditorWindowController+Window.cpp).
    [[nodiscard]] QSizeF roomAroundImage() const;
    // The width and height the window manager's frame adds to a window.
    [[nodiscard]] static QSizeF windowDecoration();

    // The window's title: the capture's time, or the name of the file it was saved as.
    [[nodiscard]] static QString captureTitle(const QDateTime& capturedAt);
    void setTitle(const QString& title);

    // The editor's own message line, beside the status line. The owner reports here what became of a copy
    // or a save; a failure stays until the user dismisses it.
    void showNote(const QString& text);
    void showFailure(const QString& text);
    [[nodiscard]] EditorMessageBar& messageBar() const { return *messageBar_; }

    // The canvas, the toolbar and the status line follow the store, the tool controller, the measurement
    // controller and the canvas by their change signals: each change marks the parts it makes stale, and
    // they are brought up to date once, in the next turn of the event loop, however many changes came in
    // between (EditorWindowController+Refresh.cpp). refresh() brings every part up to date now.
    void refresh();
    void updateStatus();
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QStringList statusParts() const;

    // The toolbar's items by identifier ("crop", "arrow", "zoomIn", ...), in toolbar order.
    [[nodiscard]] QList<QAction*> toolbarActions() const;
    [[nodiscard]] QAction* toolbarAction(const QString& identifier) const;
    void validateToolbar();

    // Whether a text annotation is being typed on the canvas.
    [[nodiscard]] bool isEditingText() const;
    // Changes since the shot was opened, or since it was last saved or copied whole.
    [[nodiscard]] bool hasUnsavedChanges() const;
    // The owner saved or copied the document as it was in `kept`.
    void markKept(const DocumentSnapshot& kept);
    // Closes the window with no question about unsaved changes (the application asked once for all).
    void closeDiscardingChanges();
    // Escape with nothing left to cancel: copies and saves as the settings ask, then closes; a copy or
    // save that fails keeps the window open and says why.
    void closeWithEscape();
    // The flattened document, or nothing after telling the user why it could not be made.
    [[nodiscard]] std::optional<RasterImage> flattened();

    // Commands.
    void selectTool(AnnotationKind kind); // the toolbar's tool item: toggles back to select
    void chooseTool(AnnotationKind kind); // the menu's tool command: always that tool
    void toolSelect();
    void toggleBackdrop();
    void backdropPlain();
    void backdropDark();
    void backdropGradient();
    void addCapture();
    void copyPixelColor();
    void copyTextColor();
    void copyAverageColor();
    void toggleLogicalPoints();
    void autoFitSelection();
    void compareContrast();
    void clearContrast();
    void deleteAnnotation();
    void duplicateAnnotation();
    void flattenAnnotations();
    void copyImage();
    void saveImage();
    void cropToSelection();
    void resetCrop();
    void undo();
    void redo();
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomToActualSize();
    void zoomToSelection();
    void append(const RasterImage& image, AppendEdge edge);

    // Placing pictures and reading the shot (EditorWindowController+Placing.cpp, +Recognition.cpp).
    void placeImageFromFile();
    void placeImageFromClipboard();
    void recogniseText();
    void recogniseCodes();
    // The concealment's mode: the selected one's when a concealment is selected, and the one new
    // concealments get (EditorWindowController+Conceal.cpp). Cycling goes pixelate, blur, cover, text only.
    void cycleConcealMode();
    void setConcealMode(ConcealMode mode);
    [[nodiscard]] ConcealMode concealMode() const;
    // The four modes as checkable items, the current one checked, as the conceal tool's button and the
    // canvas's menu on a selected concealment offer them.
    void fillConcealMenu(QMenu& menu);

    // The gradient backdrop the editor offers beside the two presets.
    [[nodiscard]] static Backdrop gradientBackdrop();

private:
    enum class Part : unsigned { canvas = 1u << 0, toolbar = 1u << 1, status = 1u << 2 };
    void markStale(std::initializer_list<Part> parts);
    void scheduleRefresh();

    void buildToolbar();
    void addConcealMenu(QToolButton& button);
    void showAnnotationMenu(const Annotation& annotation, QPoint global);
    // Connects the change signals of the store, the controllers and the canvas to the refresh.
    void wireChanges();
    void refreshStale();
    // Shows the store's raster, selection and annotations on the canvas, where it does not show them yet
    // (the canvas draws what its own input changes as it goes).
    void refreshCanvas();
    // A note or a refusal, and a failure: both show on the message line and go to the owner.
    void message(const QString& text) const;
    void failure(const QString& text) const;
    // Sizes the window for its image on its screen, with the bars it has now; run again as it first shows,
    // when the application has given it its menu bar.
    void placeWindow();
    void setBackdrop(const Backdrop& backdrop, const QString& text);
    // The settings the open window follows: pixel grid and staying above other windows.
    void applySettings();
    // Whether the window may close now; asks about unsaved changes, and may start a save that closes it.
    [[nodiscard]] bool mayClose();
    void keepThenClose(KeepRequest request);
    void place(const QImage& image, const QString& description);
    void presentRecognised(const RecognizedText& result);
    void copyText(const QString& text);
    void closing();

    class Window;

    SettingsStore& settings_;
    EditorServices services_;
    std::unique_ptr<TextClipboard> ownClipboard_;
    std::unique_ptr<DocumentStore> store_;
    std::unique_ptr<ToolController> tools_;
    std::unique_ptr<MeasurementController> measurement_;
    std::unique_ptr<Window> window_;
    CanvasView* canvas_ = nullptr;  // owned by the window
    QToolBar* toolbar_ = nullptr;   // crop and the tools
    QToolBar* outputBar_ = nullptr; // zoom, copy and save
    EditorStatusLine* statusLabel_ = nullptr;
    EditorMessageBar* messageBar_ = nullptr;
    QPointer<QScreen> screen_;
    bool placed_ = false;
    unsigned stale_ = 0;
    bool refreshScheduled_ = false;
    std::vector<std::pair<QString, QAction*>> toolbarItems_;
    RecognizedTextPresenter recognizedText_;
    DocumentSnapshot kept_;
    bool keeping_ = false;        // a copy or save on the way out is running
    bool closeConfirmed_ = false; // the next close asks nothing
};

} // namespace kp
