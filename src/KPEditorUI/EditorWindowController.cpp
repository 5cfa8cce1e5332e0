#include "KPEditorUI/EditorWindowController.h"

#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorIcons.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/QtTextClipboard.h"
#include "KPEditorUI/ToolController.h"
#include "KPMeasure/ElementFitter.h"
#include "KPPersistence/SettingsStore.h"
#include "KPRecognitionUI/TextResultWindowController.h"
#include "KPRender/AnnotationRenderer.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <cmath>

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

struct Item {
    const char* identifier;
    const char* label;
    const char* icon;
};

// A toolbar tooltip: the item's name and the main menu's key for the same command, written as menus write it.
QString withKey(const char* name, QKeyCombination key) {
    return QString::fromUtf8(name) + QStringLiteral("  (") +
           QKeySequence(key).toString(QKeySequence::NativeText) + u')';
}

constexpr Item cropItem{"crop", "Crop", "transform-crop"};
constexpr Item resetItem{"reset", "Reset Crop", "edit-reset"};
constexpr Item zoomOutItem{"zoomOut", "Zoom Out", "zoom-out"};
constexpr Item zoomFitItem{"zoomFit", "Fit", "zoom-fit-best"};
constexpr Item zoomInItem{"zoomIn", "Zoom In", "zoom-in"};
constexpr Item copyItem{"copy", "Copy", "edit-copy"};
constexpr Item saveItem{"save", "Save", "document-save"};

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
        }
        QMainWindow::setVisible(visible);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) owner_.closing();
    }

private:
    EditorWindowController& owner_;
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
    canvas_ = new CanvasView(image, window_.get());
    window_->setCentralWidget(canvas_);
    canvas_->setStore(store_.get());
    canvas_->setTools(tools_.get());
    canvas_->setMeasurement(measurement_.get());

    screen_ = onScreen ? onScreen : QGuiApplication::primaryScreen();

    statusLabel_ = new QLabel(window_.get());
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // In a narrow window a failure keeps its room and the state line gives way.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    window_->statusBar()->addWidget(statusLabel_, 1);
    messageBar_ = new EditorMessageBar(window_.get());
    window_->statusBar()->addPermanentWidget(messageBar_);
    window_->statusBar()->setSizeGripEnabled(true);

    buildToolbar();
    placeWindow();
    wireCanvas();
    connect(tools_.get(), &ToolController::toolChanged, this, [this] {
        validateToolbar();
        updateStatus();
    });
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
    toolbar_ = new QToolBar(QStringLiteral("Editor"), window_.get());
    toolbar_->setObjectName(QStringLiteral("editor"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(22, 22));
    toolbar_->toggleViewAction()->setVisible(false);
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
    window_->setContextMenuPolicy(Qt::NoContextMenu);

    const auto add = [this](const Item& item, const QString& tooltip, auto slot) {
        QAction* action = toolbar_->addAction(editorIcon(item.icon), QString::fromUtf8(item.label));
        action->setToolTip(tooltip);
        action->setObjectName(QString::fromUtf8(item.identifier));
        connect(action, &QAction::triggered, this, slot);
        toolbarItems_.emplace_back(QString::fromUtf8(item.identifier), action);
        return action;
    };
    const auto spacer = [this](bool flexible) {
        auto* space = new QWidget(toolbar_);
        if (flexible)
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            space->setFixedWidth(12);
        toolbar_->addWidget(space);
    };

    add(cropItem, withKey("Crop", Qt::CTRL | Qt::Key_K), &EditorWindowController::cropToSelection);
    add(resetItem, QStringLiteral("Reset Crop"), &EditorWindowController::resetCrop);
    spacer(false);
    for (AnnotationKind kind : toolbarTools) {
        const std::string_view id = rawValue(kind);
        const std::string_view key = shortcut(kind);
        const QString name = kindText(kind);
        QAction* action = toolbar_->addAction(editorIcon(toolIconName(kind)), name);
        action->setObjectName(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
        action->setToolTip(name + QStringLiteral("  (") +
                           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).toUpper() +
                           QStringLiteral(")"));
        connect(action, &QAction::triggered, this, [this, kind] { selectTool(kind); });
        // Twelve labelled tools would push Copy and Save out of a window of ordinary width: the tools show
        // their icons, and their names and keys in the tooltip.
        if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        toolbarItems_.emplace_back(action->objectName(), action);
    }
    spacer(true);
    add(zoomOutItem, withKey("Zoom Out", Qt::CTRL | Qt::Key_Minus), &EditorWindowController::zoomOut);
    add(zoomFitItem, withKey("Fit", Qt::CTRL | Qt::Key_1), &EditorWindowController::zoomToFit);
    add(zoomInItem, withKey("Zoom In", Qt::CTRL | Qt::Key_Plus), &EditorWindowController::zoomIn);
    spacer(true);
    add(copyItem, withKey("Copy", Qt::CTRL | Qt::Key_C), &EditorWindowController::copyImage);
    add(saveItem, withKey("Save", Qt::CTRL | Qt::Key_S), &EditorWindowController::saveImage);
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
    const ShotDocument& document = store_->document();
    if (QAction* crop = toolbarAction(QStringLiteral("crop")))
        crop->setEnabled(document.selection.has_value());
    if (QAction* reset = toolbarAction(QStringLiteral("reset"))) reset->setEnabled(document.isCropped());
}

void EditorWindowController::wireCanvas() {
    QPointer<EditorWindowController> self(this);
    canvas_->onSelectionChanged = [self](std::optional<ImageRect> rect) {
        if (!self) return;
        if (rect && !(rect->size.width > 0.0 && rect->size.height > 0.0)) rect.reset();
        self->store_->setSelection(rect);
        self->validateToolbar();
        self->updateStatus();
    };
    canvas_->onTransformChanged = [self](const CanvasTransform&) {
        if (self) self->updateStatus();
    };
    canvas_->onCommitCrop = [self] {
        if (!self) return;
        self->store_->cropToSelection();
        self->refresh();
    };
    canvas_->onAnnotationsChanged = [self] {
        if (!self) return;
        self->validateToolbar();
        self->updateStatus();
    };
    canvas_->onMeasurementChanged = [self] {
        if (self) self->updateStatus();
    };
    canvas_->onStatusMessage = [self](const QString& text) {
        if (self) self->message(text);
    };
}

void EditorWindowController::refresh() {
    canvas_->update(store_->raster(), store_->document().selection);
    canvas_->refreshAnnotations();
    validateToolbar();
    updateStatus();
}

QString EditorWindowController::statusText() const {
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
    return parts.join(QStringLiteral("  ·  "));
}

void EditorWindowController::updateStatus() {
    statusLabel_->setText(statusText());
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
    validateToolbar();
    updateStatus();
}

void EditorWindowController::chooseTool(AnnotationKind kind) {
    tools_->setTool(EditorTool::draw(kind));
    validateToolbar();
    updateStatus();
}

void EditorWindowController::toolSelect() {
    tools_->setTool(EditorTool::select());
    validateToolbar();
    updateStatus();
}

Backdrop EditorWindowController::gradientBackdrop() {
    return Backdrop{0.08, 14, 28, 0.3, Backdrop::Gradient{{0.42, 0.62, 0.94, 1}, {0.24, 0.33, 0.71, 1}}};
}

void EditorWindowController::setBackdrop(const Backdrop& backdrop, const QString& text) {
    store_->setBackdrop(backdrop);
    refresh();
    message(text);
}

void EditorWindowController::toggleBackdrop() {
    store_->setBackdrop(store_->document().backdrop ? std::nullopt
                                                    : std::optional<Backdrop>(gradientBackdrop()));
    refresh();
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
    updateStatus();
}

void EditorWindowController::autoFitSelection() {
    const std::optional<PixelBuffer> pixels = measurement_->pixels();
    if (pixels && store_->document().selection)
        store_->setSelection(
            ElementFitter::fit(*store_->document().selection, *pixels, CanvasView::edgeThreshold));
    refresh();
}

void EditorWindowController::compareContrast() {
    if (const auto summary = measurement_->captureForComparison()) message(*summary);
    updateStatus();
}

void EditorWindowController::clearContrast() {
    measurement_->setComparison(std::nullopt);
    updateStatus();
}

void EditorWindowController::deleteAnnotation() {
    store_->deleteSelectedAnnotation();
    refresh();
}

void EditorWindowController::duplicateAnnotation() {
    store_->duplicateSelectedAnnotation();
    refresh();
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
    refresh();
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
    refresh();
}

void EditorWindowController::resetCrop() {
    store_->resetCrop();
    refresh();
}

void EditorWindowController::undo() {
    store_->undo();
    refresh();
}

void EditorWindowController::redo() {
    store_->redo();
    refresh();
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
    refresh();
    message(QStringLiteral("Added a capture"));
}

void EditorWindowController::copyText(const QString& text) {
    services_.clipboard->setText(text);
}

void EditorWindowController::closing() {
    if (textResultWindow_) textResultWindow_.reset();
    if (onClose) onClose();
}

} // namespace kp
