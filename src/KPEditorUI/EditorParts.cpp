/*
 * Builds the store, controllers and clipboard that one editor works with, and gives commands
 * shared ways to report messages and flatten the document. Construction has two stages: the
 * constructor makes the parts that need no views, then setViews adds the views and starts the
 * refresh. Messages and the text-editing check go through the views, so setViews must come first.
 */
#include "KPEditorUI/EditorParts.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorMessageBar.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/QtTextClipboard.h"
#include "KPEditorUI/TextEditingOverlay.h"
#include "KPEditorUI/ToolController.h"
#include "KPRender/AnnotationRenderer.h"

#include <utility>

namespace kp {

EditorParts::EditorParts(const RasterImage& image, bool measurementUnavailable, SettingsStore& settings,
                         EditorServices services)
    : settings_(settings), services_(std::move(services)) {
    if (!services_.clipboard) {
        // The member is declared before the controllers, so this clipboard outlives the
        // measurement controller that is given it.
        ownClipboard_ = std::make_unique<QtTextClipboard>();
        services_.clipboard = ownClipboard_.get();
    }
    store_ = std::make_unique<DocumentStore>(image, measurementUnavailable);
    tools_ = std::make_unique<ToolController>(*store_);
    measurement_ = std::make_unique<MeasurementController>(*store_, *services_.clipboard);
}

EditorParts::~EditorParts() = default;

void EditorParts::setViews(Views views) {
    // Stored first, because the EditorRefresh constructor already asks for the canvas.
    views_ = views;
    refresh_ = std::make_unique<EditorRefresh>(*this);
}

void EditorParts::note(const QString& text) {
    views_.messageBar->showNote(text);
    emit messageShown(text);
}

void EditorParts::failure(const QString& text) {
    views_.messageBar->showFailure(text);
    emit messageShown(text);
}

std::optional<RasterImage> EditorParts::flattened() {
    auto result = AnnotationRenderer::flatten(store_->document());
    if (!result) {
        failure(result.error().message());
        return std::nullopt;
    }
    // A notice does not stop the result: the image is still returned.
    if (const auto notice = result->notice()) note(*notice);
    return std::move(result->image);
}

bool EditorParts::isEditingText() const {
    // isHidden looks at the field itself, so a field open in a window that is not showing still
    // counts.
    return !views_.canvas->textEditor()->isHidden();
}

} // namespace kp
