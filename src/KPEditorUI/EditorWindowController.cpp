#include "KPEditorUI/EditorWindowController.h"

#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorCommands.h"
#include "KPEditorUI/EditorIcons.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorStatusLine.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/QtTextClipboard.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"
#include "KPImaging/BackingStorePrefault.h"
#include "KPImaging/WindowIcon.h"
#include "KPMeasure/ElementFitter.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"
#include "KPRecognitionUI/TextResultWindowController.h"
#include "KPRender/AnnotationRenderer.h"

#include <QAction>
#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kp {
namespace {

// Status and message texts round halves away from zero.
QString wholeNumber(double value) {
    return QString::number(static_cast<long long>(std::trunc(value)));
}

QString kindText(AnnotationKind kind) {
    const std::string_view text = label(kind);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The window tells its controller when it is about to close and when it moves to a screen of another
// pixel density.
class EditorWindowController::Window final : public QMainWindow {
public:
    explicit Window(EditorWindowController& owner) : owner_(owner) {}

    void setVisible(bool visible) override {
        // Sized before the canvas first shows and fits itself, with every bar the window now has.
        if (visible && !owner_.placed_) {
            owner_.placed_ = true;
            owner_.placeWindow();
            // Its size is known: the backing store's pages are put in place while the window is shown and
            // the window manager maps it.
            (void)winId();
            if (QBackingStore* store = backingStore()) prefault_.emplace(*store, size());
            if (owner_.services_.showFrameAhead && windowHandle()) windowHandle()->installEventFilter(this);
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
            if (!frame.isNull()) owner_.services_.showFrameAhead(*this, frame);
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
        if (event->isAccepted()) owner_.closing();
    }

private:
    EditorWindowController& owner_;
    bool smallIcon_ = true;
    // A member, so that it is done with the backing store before the window takes it down.
    std::optional<BackingStorePrefault> prefault_;
};

EditorWindowController::EditorWindowController(RasterImage image, bool measurementUnavailable,
                                               QScreen* onScreen, SettingsStore& settings,
                                               EditorServices services)
    : settings_(settings), services_(std::move(services)) {
    if (!services_.clipboard) {
        ownClipboard_ = std::make_unique<QtTextClipboard>();
        services_.clipboard = ownClipboard_.get();
    }
    store_ = std::make_unique<DocumentStore>(image, measurementUnavailable);
    tools_ = std::make_unique<ToolController>(*store_);
    measurement_ = std::make_unique<MeasurementController>(*store_, *services_.clipboard);

    window_ = std::make_unique<Window>(*this);
    window_->setWindowTitle(QStringLiteral("Screenshot"));
    // The frame's own sizes, so that making the window does not wait for the large ones.
    window_->setWindowIcon(WindowIcon::applicationUpTo(48));
    canvas_ = new CanvasView(image, window_.get());
    window_->setCentralWidget(canvas_);
    canvas_->setStore(store_.get());
    canvas_->setTools(tools_.get());
    canvas_->setMeasurement(measurement_.get());
    canvas_->setOpensAtActualSize(settings_[Settings::defaultZoom] == DefaultZoom::actualSize);
    kept_ = DocumentSnapshot(store_->document());

    screen_ = onScreen ? onScreen : QGuiApplication::primaryScreen();

    statusLabel_ = new EditorStatusLine(window_.get());
    window_->statusBar()->addWidget(statusLabel_, 1);
    messageBar_ = new EditorMessageBar(window_.get());
    window_->statusBar()->addPermanentWidget(messageBar_);
    window_->statusBar()->setSizeGripEnabled(true);

    buildToolbar();
    placeWindow();
    wireChanges();
    // Settings changed in the settings window reach the open editor at once.
    connect(&settings_, &SettingsStore::revisionChanged, this, &EditorWindowController::applySettings);
    applySettings();
    // The window opens up to date, before its first frame.
    refresh();
}

EditorWindowController::~EditorWindowController() {
    // The canvas refers to the store and the controllers: it goes first, with its window.
    window_.reset();
}

QMainWindow* EditorWindowController::window() const {
    return window_.get();
}

void EditorWindowController::buildToolbar() {
    useEditorIconTheme();
    // Two bars on two lines: crop and the tools, by their icons, which all fit in the narrowest window
    // the editor opens as; and below them the zoom, copy and save items with their labels. Neither gives
    // way to an overflow menu: a tool out of sight takes two clicks, and hides which one is on.
    const auto makeBar = [this](const QString& name, const char* identifier) {
        auto* bar = new QToolBar(name, window_.get());
        bar->setObjectName(QString::fromLatin1(identifier));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setIconSize(QSize(22, 22));
        bar->toggleViewAction()->setVisible(false);
        window_->addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    toolbar_ = makeBar(QStringLiteral("Editor"), "editor");
    window_->addToolBarBreak(Qt::TopToolBarArea);
    outputBar_ = makeBar(QStringLiteral("Output"), "editorOutput");
    window_->setContextMenuPolicy(Qt::NoContextMenu);

    QToolBar* bar = toolbar_;
    for (const EditorCommands::ToolbarEntry& entry : EditorCommands::toolbar()) {
        if (entry.command.empty()) {
            const bool flexible = entry.item == "flexible";
            // The first flexible space ends crop and the tools: the rest go on the output bar.
            if (flexible && bar == toolbar_) bar = outputBar_;
            auto* space = new QWidget(bar);
            if (flexible)
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                space->setFixedWidth(12);
            bar->addWidget(space);
            continue;
        }
        const EditorCommand* command = EditorCommands::find(entry.command);
        if (!command) continue;
        QAction* action = bar->addAction(editorIcon(command->icon), command->label);
        action->setObjectName(
            QString::fromUtf8(entry.item.data(), static_cast<qsizetype>(entry.item.size())));
        action->setToolTip(command->toolTip());
        action->setCheckable(command->tool.has_value());
        connect(action, &QAction::triggered, this, [this, command] {
            if (!command->available(*this)) return;
            (command->click ? command->click : command->run)(*this);
            // Qt has already toggled a checkable item: set back by the refresh when the tool stayed.
            markStale({Part::toolbar});
        });
        // Fourteen labelled items would not fit a window of ordinary width: crop and the tools show their
        // icons, and their names and keys in the tooltip.
        if (bar == toolbar_)
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
                if (command->tool == AnnotationKind::conceal) addConcealMenu(*button);
            }
        toolbarItems_.emplace_back(action->objectName(), action);
    }
    // No bar gives up room to the other, nor to a narrow window.
    for (QToolBar* each : {toolbar_, outputBar_})
        each->setMinimumWidth(each->sizeHint().width());
}

QList<QAction*> EditorWindowController::toolbarActions() const {
    QList<QAction*> actions;
    for (const auto& [id, action] : toolbarItems_)
        actions.append(action);
    return actions;
}

QAction* EditorWindowController::toolbarAction(const QString& identifier) const {
    for (const auto& [id, action] : toolbarItems_)
        if (id == identifier) return action;
    return nullptr;
}

void EditorWindowController::validateToolbar() {
    for (const auto& [id, action] : toolbarItems_) {
        const std::string item = id.toStdString();
        const auto& entries = EditorCommands::toolbar();
        const auto entry =
            std::ranges::find(entries, std::string_view(item), &EditorCommands::ToolbarEntry::item);
        const EditorCommand* command =
            entry == entries.end() ? nullptr : EditorCommands::find(entry->command);
        if (!command) continue;
        action->setEnabled(command->available(*this));
        if (command->tool) action->setChecked(tools_->tool() == EditorTool::draw(*command->tool));
    }
}

bool EditorWindowController::isEditingText() const {
    return !canvas_->textEditor()->isHidden();
}

bool EditorWindowController::hasUnsavedChanges() const {
    return DocumentSnapshot(store_->document()) != kept_;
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
    const KeepRequest request{settings_[Settings::escapeCopies], settings_[Settings::escapeSaves]};
    if (!request.copy && !request.save) {
        window_->close();
        return;
    }
    keepThenClose(request);
}

void EditorWindowController::keepThenClose(KeepRequest request) {
    if (!onKeep) {
        message(QStringLiteral("The image cannot be kept from here; the editor stays open"));
        return;
    }
    const std::optional<RasterImage> image = flattened();
    if (!image) return;
    keeping_ = true;
    const DocumentSnapshot taken(store_->document());
    QPointer<EditorWindowController> self(this);
    onKeep(*image, request, [self, taken](const std::optional<QString>& failure) {
        if (!self || !self->keeping_) return;
        self->keeping_ = false;
        if (failure) {
            self->message(*failure);
            return;
        }
        self->markKept(taken);
        // In a later turn: `done` may come from inside the close it answers, which a new close would not end.
        QTimer::singleShot(0, self, [self] {
            if (self) self->window_->close();
        });
    });
}

bool EditorWindowController::mayClose() {
    if (keeping_) return false;
    if (std::exchange(closeConfirmed_, false) || !hasUnsavedChanges()) return true;
    if (isEditingText()) canvas_->textEditor()->finish();
    UnsavedChangesChoice choice = UnsavedChangesChoice::cancel;
    if (services_.askAboutUnsavedChanges) {
        choice = services_.askAboutUnsavedChanges();
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrapix"),
                        QStringLiteral("Save the changes to this screenshot before closing?"),
                        QMessageBox::NoButton, window_.get());
        box.setInformativeText(QStringLiteral("Your changes are lost if you don't save them."));
        QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.exec();
        if (box.clickedButton() == save)
            choice = UnsavedChangesChoice::save;
        else if (box.clickedButton() == discard)
            choice = UnsavedChangesChoice::discard;
    }
    switch (choice) {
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

void EditorWindowController::applySettings() {
    canvas_->setShowsPixelGrid(settings_[Settings::showPixelGrid]);
    const bool onTop = settings_[Settings::editorAlwaysOnTop];
    if (bool(window_->windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        // A new flag makes a new native window, hidden: a window on screen is shown again.
        const bool shown = window_->isVisible();
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (shown) window_->show();
    }
}

QString EditorWindowController::statusText() const {
    return statusParts().join(EditorStatusLine::separator);
}

QStringList EditorWindowController::statusParts() const {
    QStringList parts;
    const RasterImage raster = store_->raster();
    const ImageSize size = raster.size();
    parts << wholeNumber(size.width.value) + QStringLiteral(" × ") + wholeNumber(size.height.value) +
                 QStringLiteral(" px");
    const double scale = raster.pixelScale().value();
    if (scale > 1.0)
        parts << wholeNumber(size.width.value / scale) + QStringLiteral(" × ") +
                     wholeNumber(size.height.value / scale) + QStringLiteral(" pt");
    const double percent = canvas_->canvasTransform().zoom() * 100.0;
    parts << QString::number(
                 static_cast<long long>(std::copysign(std::floor(std::abs(percent) + 0.5), percent))) +
                 QStringLiteral("%");
    if (const auto kind = tools_->tool().kind()) parts << kindText(*kind) + QStringLiteral(" tool");
    const std::size_t count = store_->annotations().count();
    if (count == 1)
        parts << QStringLiteral("1 object");
    else if (count > 1)
        parts << QString::number(count) + QStringLiteral(" objects");
    const bool unavailable = store_->document().measurementUnavailable;
    if (unavailable) parts << QStringLiteral("mixed-scale capture — measurements unavailable");
    if (const auto reading = measurement_->readingSummary())
        parts << *reading;
    else if (const auto hover = measurement_->hoverSummary(); hover && !unavailable)
        parts << *hover;
    if (const auto contrast = measurement_->contrastSummary()) parts << *contrast;
    return parts;
}

void EditorWindowController::updateStatus() {
    statusLabel_->setParts(statusParts());
}

void EditorWindowController::message(const QString& text) const {
    messageBar_->showNote(text);
    if (onStatusMessage) onStatusMessage(text);
}

void EditorWindowController::failure(const QString& text) const {
    messageBar_->showFailure(text);
    if (onStatusMessage) onStatusMessage(text);
}

void EditorWindowController::selectTool(AnnotationKind kind) {
    tools_->setTool(tools_->tool() == EditorTool::draw(kind) ? EditorTool::select() : EditorTool::draw(kind));
}

void EditorWindowController::chooseTool(AnnotationKind kind) {
    tools_->setTool(EditorTool::draw(kind));
}

void EditorWindowController::toolSelect() {
    tools_->setTool(EditorTool::select());
}

Backdrop EditorWindowController::gradientBackdrop() {
    return Backdrop{0.08, 14, 28, 0.3, Backdrop::Gradient{{0.42, 0.62, 0.94, 1}, {0.24, 0.33, 0.71, 1}}};
}

void EditorWindowController::setBackdrop(const Backdrop& backdrop, const QString& text) {
    store_->setBackdrop(backdrop);
    message(text);
}

void EditorWindowController::toggleBackdrop() {
    store_->setBackdrop(store_->document().backdrop ? std::nullopt
                                                    : std::optional<Backdrop>(gradientBackdrop()));
    message(store_->document().backdrop ? QStringLiteral("Backdrop on") : QStringLiteral("Backdrop off"));
}

void EditorWindowController::backdropPlain() {
    setBackdrop(Backdrop::plain, QStringLiteral("Light backdrop"));
}
void EditorWindowController::backdropDark() {
    setBackdrop(Backdrop::dark, QStringLiteral("Dark backdrop"));
}
void EditorWindowController::backdropGradient() {
    setBackdrop(gradientBackdrop(), QStringLiteral("Gradient backdrop"));
}

void EditorWindowController::addCapture() {
    if (onRequestAppend)
        onRequestAppend();
    else
        message(QStringLiteral("Adding a capture is not available here"));
}

void EditorWindowController::copyPixelColor() {
    if (const auto text = measurement_->pickPixelColor()) message(QStringLiteral("Copied ") + *text);
}

void EditorWindowController::copyTextColor() {
    if (const auto text = measurement_->pickTextColor()) message(QStringLiteral("Copied ") + *text);
}

void EditorWindowController::copyAverageColor() {
    const auto text = measurement_->pickAverageColor();
    message(text ? QStringLiteral("Copied average ") + *text : QStringLiteral("Select an area first"));
}

void EditorWindowController::toggleLogicalPoints() {
    measurement_->setShowLogicalPoints(!measurement_->showLogicalPoints());
}

void EditorWindowController::autoFitSelection() {
    const std::optional<PixelBuffer> pixels = measurement_->pixels();
    if (pixels && store_->document().selection)
        store_->setSelection(
            ElementFitter::fit(*store_->document().selection, *pixels, CanvasView::edgeThreshold));
}

void EditorWindowController::compareContrast() {
    // The result stays in the status line for as long as the pair does: a note would say it twice.
    (void)measurement_->captureForComparison();
    markStale({Part::status});
}

void EditorWindowController::clearContrast() {
    measurement_->setComparison(std::nullopt);
}

void EditorWindowController::deleteAnnotation() {
    store_->deleteSelectedAnnotation();
}

void EditorWindowController::duplicateAnnotation() {
    store_->duplicateSelectedAnnotation();
}

std::optional<RasterImage> EditorWindowController::flattened() {
    auto result = AnnotationRenderer::flatten(store_->document());
    if (!result) {
        failure(result.error().message());
        return std::nullopt;
    }
    if (const auto notice = result->notice()) message(*notice);
    return std::move(result->image);
}

void EditorWindowController::flattenAnnotations() {
    const std::size_t count = store_->annotations().count();
    if (count == 0) return;
    const std::optional<RasterImage> image = flattened();
    if (!image) return;
    store_->flatten(*image);
    message(count == 1 ? QStringLiteral("Merged 1 object into the image")
                       : QStringLiteral("Merged %1 objects into the image").arg(count));
}

void EditorWindowController::copyImage() {
    if (!onCopy) return;
    if (const auto image = flattened()) onCopy(*image);
}

void EditorWindowController::saveImage() {
    if (!onSave) return;
    if (const auto image = flattened()) onSave(*image);
}

void EditorWindowController::cropToSelection() {
    store_->cropToSelection();
}

void EditorWindowController::resetCrop() {
    store_->resetCrop();
}

void EditorWindowController::undo() {
    store_->undo();
}

void EditorWindowController::redo() {
    store_->redo();
}

void EditorWindowController::zoomIn() {
    canvas_->zoomAboutCentre(canvas_->canvasTransform().nextZoomStop(true));
}

void EditorWindowController::zoomOut() {
    canvas_->zoomAboutCentre(canvas_->canvasTransform().nextZoomStop(false));
}

void EditorWindowController::zoomToFit() {
    canvas_->zoomToFit();
}
void EditorWindowController::zoomToActualSize() {
    canvas_->zoomAboutCentre(1.0);
}
void EditorWindowController::zoomToSelection() {
    canvas_->zoomToSelection();
}

void EditorWindowController::append(const RasterImage& image, AppendEdge edge) {
    store_->append(image, edge);
    message(QStringLiteral("Added a capture"));
}

void EditorWindowController::copyText(const QString& text) {
    services_.clipboard->setText(text);
}

void EditorWindowController::closing() {
    recognizedText_.close();
    if (onClose) onClose();
}

} // namespace kp
