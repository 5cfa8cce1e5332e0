#pragma once

#include "KPDocument/ShotDocument.h"
#include "KPEditorUI/EditorServices.h"
#include "KPImaging/RasterImage.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QScreen;

namespace kp {

class EditorParts;
class SettingsStore;
class TextResultWindowController;
struct EditorCommand;

// What the editor hands its owner to keep before it closes: a copy, a save, or both.
struct KeepRequest {
    bool copy = false;
    bool save = false;
};

// The window of one shot being edited. It builds the editor's parts (the shot's document store, the
// controllers, the canvas, the toolbar, the status and message lines) and the window that shows them, and
// is the face the application sees: it opens, shows and closes, takes messages, and asks by its signals
// for copies, saves and another capture. The window deletes itself once it has closed, and this with it:
// whoever keeps an editor holds it by QPointer.
class EditorWindowController final : public QObject {
    Q_OBJECT

public:
    EditorWindowController(RasterImage image, bool measurementUnavailable, QScreen* onScreen,
                           SettingsStore& settings, EditorServices services = {});
    ~EditorWindowController() override;
    EditorWindowController(const EditorWindowController&) = delete;
    EditorWindowController& operator=(const EditorWindowController&) = delete;

    [[nodiscard]] QMainWindow* window() const;
    // The editor's own parts, which its commands work on.
    [[nodiscard]] EditorParts& parts() const { return *parts_; }
    [[nodiscard]] TextResultWindowController* textResultWindow() const;

    // The window's title: the capture's time, or the name of the file it was saved as.
    [[nodiscard]] static QString captureTitle(const QDateTime& capturedAt);
    void setTitle(const QString& title);

    // The editor's own message line, beside the status line. The owner reports here what became of a copy
    // or a save; a failure stays until the user dismisses it.
    void showNote(const QString& text);
    void showFailure(const QString& text);

    // The menu bar's items run the editor's commands through these.
    [[nodiscard]] bool isEnabled(const EditorCommand& command) const;
    void run(const EditorCommand& command);
    [[nodiscard]] QString currentTitle(const EditorCommand& command) const;
    // Reads the shot's text (or its selection's) to the clipboard, as the editor's own command does.
    void recogniseText();
    void append(const RasterImage& image, AppendEdge edge);

    // The document as it is now, for the owner to mark kept once it has copied or saved it.
    [[nodiscard]] DocumentSnapshot snapshot() const;
    // Changes since the shot was opened, or since it was last saved or copied whole.
    [[nodiscard]] bool hasUnsavedChanges() const;
    // The owner saved or copied the document as it was in `kept`.
    void markKept(const DocumentSnapshot& kept);
    // The flattened document, or nothing after telling the user why it could not be made.
    [[nodiscard]] std::optional<RasterImage> flattened();
    // Closes the window with no question about unsaved changes (the application asked once for all).
    void closeDiscardingChanges();
    // Escape with nothing left to cancel: copies and saves as the settings ask, then closes; a copy or
    // save that fails keeps the window open and says why.
    void closeWithEscape();

    // The window's content rectangle for an image of that logical size on a screen's available area, with
    // `around` the room the window needs beside the image (its bars and the canvas's margin), so that an
    // image that fits opens at full size.
    // `decoration` is what the window manager's frame adds: a window that fits with it shows the image at
    // full size, a larger one takes nine tenths of the screen (EditorWindowController+Window.cpp).
    [[nodiscard]] static QRectF initialFrame(QSizeF logicalSize, QRectF visibleFrame, QSizeF around,
                                             QSizeF decoration);
    // The room the window needs beside the image now, with the bars it has.
    [[nodiscard]] QSizeF roomAroundImage() const;
    // The width and height the window manager's frame adds to a window.
    [[nodiscard]] static QSizeF windowDecoration();

    // Keeps the flattened shot as asked on the editor's way out, then calls `done` once: with nothing when
    // all went well, else with why not, for the editor to say while it stays open.
    using KeepDone = std::function<void(const std::optional<QString>& failure)>;

signals:
    void copyRequested(const RasterImage& image);
    void saveRequested(const RasterImage& image);
    // Copies it, saves it by the settings, or both, before the editor closes; `done` answers.
    void keepRequested(const RasterImage& image, KeepRequest request, const KeepDone& done);
    void captureRequested();
    // Every note and failure the editor shows.
    void statusMessage(const QString& text);
    // The window has closed; it is deleted once its close is over.
    void closed();

private:
    class Window;

    // Sizes the window for its image on its screen, with the bars it has now; run again as it first shows,
    // when the application has given it its menu bar.
    void placeWindow();
    // The settings the open window follows: pixel grid and staying above other windows.
    void applySettings();
    // Connects what the canvas asks for to the store, the closing and the conceal menu.
    void wireCanvas();
    // Whether the window may close now; asks about unsaved changes, and may start a save that closes it.
    [[nodiscard]] bool mayClose();
    [[nodiscard]] UnsavedChangesChoice askAboutUnsavedChanges();
    void keepThenClose(KeepRequest request);
    [[nodiscard]] bool isHeard(const QMetaMethod& signal) const;

    std::unique_ptr<EditorParts> parts_;
    QPointer<Window> window_;
    QPointer<QScreen> screen_;
    bool placed_ = false;
    DocumentSnapshot kept_;
    bool keeping_ = false;        // a copy or save on the way out is running
    bool closeConfirmed_ = false; // the next close asks nothing
};

} // namespace kp
