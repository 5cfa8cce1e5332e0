#include "Kestrapix/AppEnvironment.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPPlatform/DesktopBridge.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/MainMenuBar.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kp {
namespace {

// The screen the capture was taken on, when it is still connected; for an area, where it was just
// selected, the screen under the pointer.
QScreen* screenOf(const CaptureResult& result) {
    if (const auto& id = result.provenance().sourceDisplayID()) {
        for (const DisplaySnapshot& display : result.provenance().displays())
            if (display.displayID() == *id) return DesktopBridge::screen(display);
    }
    return QGuiApplication::screenAt(QCursor::pos());
}

void bringForward(QMainWindow* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

EditorWindowController& AppEnvironment::openEditor(const CaptureResult& result) {
    auto owned = std::make_unique<EditorWindowController>(
        result.image(), result.provenance().spansMixedScales(), screenOf(result), *settings_);
    EditorWindowController* editor = owned.get();
    editors_.emplace(editor, std::move(owned));

    QPointer<AppEnvironment> self(this);
    editor->onCopy = [self](const RasterImage& image) {
        if (!self) return;
        if (self->desktop_->copyImage(image))
            self->announce(QStringLiteral("Copied"), QStringLiteral("Image copied to the clipboard"));
        else
            self->announce(QStringLiteral("Copy failed"),
                           QStringLiteral("The clipboard did not take the image"));
    };
    editor->onSave = [self](const RasterImage& image) {
        if (self) self->keep(self->editorSave(image));
    };
    editor->onStatusMessage = [self](const QString& text) {
        if (self) self->announce(text, text);
    };
    wireAppendRequest(*editor);
    editor->onClose = [self, editor] {
        if (!self) return;
        // The editor is closing from inside its own window's close: let it finish before it goes.
        const auto it = self->editors_.find(editor);
        if (it != self->editors_.end()) {
            it->second.release()->deleteLater();
            self->editors_.erase(it);
        }
        QTimer::singleShot(0, self, [self] {
            if (self) self->updateTaskbarPresence();
        });
    };

    attachMainMenu(*editor->window(), editor,
                   [window = editor->window()](QMenuBar* bar) { window->setMenuBar(bar); });
    updateTaskbarPresence();
    bringForward(editor->window());
    return *editor;
}

// The image is the editor's flattened copy: the window may close, or take further edits, while it is
// written.
Task<void> AppEnvironment::editorSave(RasterImage image) {
    const CancellationToken gone = gone_.token();
    auto saving = saveImage(std::move(image));
    SaveOutcome saved = co_await saving;
    if (gone.isCancelled()) co_return;
    if (!saved) {
        // The editor stays open with the shot: the user can try again or copy it instead.
        announce(QStringLiteral("Save failed"), message(saved.error()));
        co_return;
    }
    const QString path = QString::fromStdString(saved->url.string());
    announce(QStringLiteral("Saved"), QFileInfo(path).fileName(), path);
}

void AppEnvironment::wireAppendRequest(EditorWindowController& editor) {
    QPointer<AppEnvironment> self(this);
    QPointer<EditorWindowController> target(&editor);
    editor.onRequestAppend = [self, target] {
        if (!self || !target) return;
        // One area selection at a time: adding a capture takes part in the capture guard.
        if (self->isCapturing_) return;
        self->isCapturing_ = true;
        self->keep(self->appendTask(target));
    };
}

Task<void> AppEnvironment::appendTask(QPointer<EditorWindowController> editor) {
    QPointer<AppEnvironment> self(this);
    auto withdrawing = withdrawConfirmation();
    co_await withdrawing;
    if (!self) co_return;
    auto selecting = areaSelection().selectRegion();
    AreaSelectionController::Outcome outcome = co_await selecting;
    if (!self) co_return;
    isCapturing_ = false;
    if (!outcome || !*outcome || !editor) co_return;
    editor->append((**outcome).image(), AppendEdge::bottom);
}

std::vector<EditorWindowController*> AppEnvironment::openEditors() const {
    std::vector<EditorWindowController*> open;
    for (const auto& [editor, owned] : editors_)
        open.push_back(editor);
    return open;
}

void AppEnvironment::showEditor() {
    if (editors_.empty()) return;
    bringForward(editors_.begin()->second->window());
}

} // namespace kp
