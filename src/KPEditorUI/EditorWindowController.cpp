#include "KPEditorUI/EditorWindowController.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/EditorStatusLine.h"
#include "KPEditorUI/EditorToolbar.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"
#include "KPImaging/BackingStorePrefault.h"
#include "KPImaging/WindowIcon.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"
#include "KPRecognitionUI/TextResultWindowController.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace kp {

// The window tells its controller when it is about to close and when it moves to a screen of another
// pixel density.
class EditorWindowController::Window final : public QMainWindow {
public:
    explicit Window(EditorWindowController& owner) : owner_(owner) { setAttribute(Qt::WA_DeleteOnClose); }
    // Before the window deletes its children, this among them: the owner sees it go.
    ~Window() override { owner_.window_ = nullptr; }

    void setVisible(bool visible) override {
        // Sized before the canvas first shows and fits itself, with every bar the window now has.
        if (visible && !owner_.placed_) {
            owner_.placed_ = true;
            owner_.placeWindow();
            // Its size is known: the backing store's pages are put in place while the window is shown and
            // the window manager maps it.
            (void)winId();
            if (QBackingStore* store = backingStore()) prefault_.emplace(*store, size());
            if (frameAhead() && windowHandle()) windowHandle()->installEventFilter(this);
        }
        QMainWindow::setVisible(visible);
    }

    // At the first exposure a frame of the window goes to the screen before the window paints it into its
    // new backing store and sends it from there, which the server is slow to read the first time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* handle = windowHandle();
        if (watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
            handle->removeEventFilter(this);
            const QImage frame = grab().toImage();
            if (!frame.isNull()) frameAhead()(*this, frame);
        }
        return QMainWindow::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QMainWindow::paintEvent(event);
        // Once this first frame is out (the window paints first, then what is on it, then the frame goes to
        // the screen), the window gets the rest of its icon's sizes.
        if (std::exchange(smallIcon_, false)) {
            QTimer::singleShot(0, this, [this] { setWindowIcon(QGuiApplication::windowIcon()); });
        }
    }

    void closeEvent(QCloseEvent* event) override {
        if (!owner_.mayClose()) {
            event->ignore();
            return;
        }
        QMainWindow::closeEvent(event);
        if (!event->isAccepted()) return;
        owner_.parts_->recognizedText().close();
        emit owner_.closed();
    }

private:
    [[nodiscard]] const std::function<void(QWidget&, const QImage&)>& frameAhead() const {
        return owner_.parts_->services().showFrameAhead;
    }

    EditorWindowController& owner_;
    bool smallIcon_ = true;
    // A member, so that it is done with the backing store before the window takes it down.
    std::optional<BackingStorePrefault> prefault_;
};

EditorWindowController::EditorWindowController(RasterImage image, bool measurementUnavailable,
                                               QScreen* onScreen, SettingsStore& settings,
                                               EditorServices services)
    : parts_(std::make_unique<EditorParts>(image, measurementUnavailable, settings, std::move(services))) {
    auto* window = new Window(*this);
    window_ = window;
    window->setWindowTitle(QStringLiteral("Screenshot"));
    // The frame's own sizes, so that making the window does not wait for the large ones.
    window->setWindowIcon(WindowIcon::applicationUpTo(48));
    auto* canvas = new CanvasView(image, window);
    window->setCentralWidget(canvas);
    canvas->setStore(&parts_->store());
    canvas->setTools(&parts_->tools());
    canvas->setMeasurement(&parts_->measurement());
    canvas->setOpensAtActualSize(settings[Settings::defaultZoom] == DefaultZoom::actualSize);
    kept_ = DocumentSnapshot(parts_->store().document());

    screen_ = onScreen ? onScreen : QGuiApplication::primaryScreen();

    auto* statusLine = new EditorStatusLine(window);
    window->statusBar()->addWidget(statusLine, 1);
    auto* messageBar = new EditorMessageBar(window);
    window->statusBar()->addPermanentWidget(messageBar);
    window->statusBar()->setSizeGripEnabled(true);

    EditorParts::Views views{window, canvas, nullptr, statusLine, messageBar};
    views.toolbar = new EditorToolbar(*parts_, *window);
    parts_->setViews(views);
    parts_->setAnswers([this](EditorParts::Request request) {
        switch (request) {
        case EditorParts::Request::copy:
            return isHeard(QMetaMethod::fromSignal(&EditorWindowController::copyRequested));
        case EditorParts::Request::save:
            return isHeard(QMetaMethod::fromSignal(&EditorWindowController::saveRequested));
        case EditorParts::Request::capture:
            return isHeard(QMetaMethod::fromSignal(&EditorWindowController::captureRequested));
        }
        return false;
    });
    connect(parts_.get(), &EditorParts::copyRequested, this, &EditorWindowController::copyRequested);
    connect(parts_.get(), &EditorParts::saveRequested, this, &EditorWindowController::saveRequested);
    connect(parts_.get(), &EditorParts::captureRequested, this, &EditorWindowController::captureRequested);
    connect(parts_.get(), &EditorParts::messageShown, this, &EditorWindowController::statusMessage);

    placeWindow();
    wireCanvas();
    // Settings changed in the settings window reach the open editor at once.
    connect(&settings, &SettingsStore::revisionChanged, this, &EditorWindowController::applySettings);
    applySettings();
    // The window opens up to date, before its first frame.
    parts_->refresh().refreshAll();
    // Last among the window's children, so that the canvas and the bars go before the parts they show.
    setParent(window);
}

EditorWindowController::~EditorWindowController() {
    // Deleted before its window: the window goes too, before the parts its canvas shows.
    if (window_) {
        setParent(nullptr);
        delete window_.data();
    }
}

QMainWindow* EditorWindowController::window() const {
    return window_.data();
}

TextResultWindowController* EditorWindowController::textResultWindow() const {
    return parts_->recognizedText().window();
}

void EditorWindowController::wireCanvas() {
    CanvasView* canvas = &parts_->canvas();
    DocumentStore* store = &parts_->store();
    connect(canvas, &CanvasView::selectionChanged, this, [store](std::optional<ImageRect> rect) {
        if (rect && !(rect->size.width > 0.0 && rect->size.height > 0.0)) rect.reset();
        store->setSelection(rect);
    });
    connect(canvas, &CanvasView::commitCropRequested, this, [store] { store->cropToSelection(); });
    connect(canvas, &CanvasView::statusMessage, parts_.get(), &EditorParts::note);
    connect(canvas, &CanvasView::escapedWithNothingToClear, this, &EditorWindowController::closeWithEscape);
    connect(canvas, &CanvasView::annotationMenuRequested, this,
            [this](const Annotation& annotation, QPoint at) {
                if (!annotation.body.as<ConcealBody>()) return;
                QMenu menu(window());
                menu.setObjectName(QStringLiteral("concealModes"));
                EditorCommands::fillConcealMenu(*parts_, menu);
                menu.exec(at);
            });
}

bool EditorWindowController::isHeard(const QMetaMethod& signal) const {
    return isSignalConnected(signal);
}

bool EditorWindowController::isEnabled(const EditorCommand& command) const {
    return command.enabled(*parts_);
}

void EditorWindowController::run(const EditorCommand& command) {
    if (command.run) command.run(*parts_);
}

QString EditorWindowController::currentTitle(const EditorCommand& command) const {
    return command.currentTitle ? command.currentTitle(*parts_) : command.title;
}

void EditorWindowController::recogniseText() {
    EditorCommands::recogniseText(*parts_);
}

void EditorWindowController::append(const RasterImage& image, AppendEdge edge) {
    EditorCommands::append(*parts_, image, edge);
}

std::optional<RasterImage> EditorWindowController::flattened() {
    return parts_->flattened();
}

DocumentSnapshot EditorWindowController::snapshot() const {
    return DocumentSnapshot(parts_->store().document());
}

bool EditorWindowController::hasUnsavedChanges() const {
    return snapshot() != kept_;
}

void EditorWindowController::markKept(const DocumentSnapshot& kept) {
    kept_ = kept;
}

void EditorWindowController::closeDiscardingChanges() {
    closeConfirmed_ = true;
    window_->close();
}

void EditorWindowController::closeWithEscape() {
    if (keeping_) return;
    SettingsStore& settings = parts_->settings();
    const KeepRequest request{settings[Settings::escapeCopies], settings[Settings::escapeSaves]};
    if (!request.copy && !request.save) {
        window_->close();
        return;
    }
    keepThenClose(request);
}

void EditorWindowController::keepThenClose(KeepRequest request) {
    if (!isHeard(QMetaMethod::fromSignal(&EditorWindowController::keepRequested))) {
        parts_->note(QStringLiteral("The image cannot be kept from here; the editor stays open"));
        return;
    }
    const std::optional<RasterImage> image = flattened();
    if (!image) return;
    keeping_ = true;
    const DocumentSnapshot taken = snapshot();
    QPointer<EditorWindowController> self(this);
    emit keepRequested(*image, request, [self, taken](const std::optional<QString>& failure) {
        if (!self || !self->keeping_) return;
        self->keeping_ = false;
        if (failure) {
            self->parts_->note(*failure);
            return;
        }
        self->markKept(taken);
        // In a later turn: `done` may come from inside the close it answers, which a new close would not end.
        QTimer::singleShot(0, self, [self] {
            if (self && self->window_) self->window_->close();
        });
    });
}

bool EditorWindowController::mayClose() {
    if (keeping_) return false;
    if (std::exchange(closeConfirmed_, false) || !hasUnsavedChanges()) return true;
    if (parts_->isEditingText()) parts_->canvas().textEditor()->finish();
    switch (askAboutUnsavedChanges()) {
    case UnsavedChangesChoice::discard:
        return true;
    case UnsavedChangesChoice::save:
        // The window closes once the file is written, and stays open, saying why, when it is not.
        keepThenClose(KeepRequest{false, true});
        return false;
    case UnsavedChangesChoice::cancel:
        break;
    }
    return false;
}

UnsavedChangesChoice EditorWindowController::askAboutUnsavedChanges() {
    if (const auto& ask = parts_->services().askAboutUnsavedChanges) return ask();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrapix"),
                    QStringLiteral("Save the changes to this screenshot before closing?"),
                    QMessageBox::NoButton, window());
    box.setInformativeText(QStringLiteral("Your changes are lost if you don't save them."));
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save) return UnsavedChangesChoice::save;
    if (box.clickedButton() == discard) return UnsavedChangesChoice::discard;
    return UnsavedChangesChoice::cancel;
}

void EditorWindowController::applySettings() {
    SettingsStore& settings = parts_->settings();
    parts_->canvas().setShowsPixelGrid(settings[Settings::showPixelGrid]);
    const bool onTop = settings[Settings::editorAlwaysOnTop];
    if (bool(window_->windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        // A new flag makes a new native window, hidden: a window on screen is shown again.
        const bool shown = window_->isVisible();
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (shown) window_->show();
    }
}

} // namespace kp
