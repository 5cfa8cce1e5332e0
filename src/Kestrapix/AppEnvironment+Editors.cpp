#include "Kestrapix/AppEnvironment.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPPlatform/Task.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "KPX11/DesktopBridge.h"
#include "Kestrapix/MainMenuBar.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace kp {
namespace {

// The screen the capture was taken on, when it is still connected; else the one holding the larger part of
// the captured region; else the screen under the pointer. An area's selection names its display, and it
// is there the editor opens, wherever the drag ended.
QScreen* screenOf(const CaptureResult& result) {
    const CaptureProvenance& provenance = result.provenance();
    if (const auto& id = provenance.sourceDisplayID()) {
        for (QScreen* screen : QGuiApplication::screens())
            if (DesktopBridge::displayID(screen) == *id) return screen;
    }
    if (const auto& rect = provenance.sourceRect()) {
        const QRectF region = rect->toQRectF();
        QScreen* best = nullptr;
        double bestArea = 0;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRectF part = region.intersected(QRectF(screen->geometry()));
            const double area = part.width() * part.height();
            if (area > bestArea) {
                best = screen;
                bestArea = area;
            }
        }
        if (best) return best;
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
    QPointer<AppEnvironment> self(this);
    EditorServices services;
    services.clipboard = textClipboard_.get();
    services.makeTextRecognizer = makeTextRecognizer_;
    services.askAboutUnsavedChanges = [self] {
        if (!self) return UnsavedChangesChoice::discard;
        return unsavedChangesChoice(self->desktop_->runAlert(
            unsavedChangesAlert(QStringLiteral("Save the changes to this screenshot before closing?"))));
    };
    auto owned = std::make_unique<EditorWindowController>(
        result.image(), result.provenance().spansMixedScales(), screenOf(result), *settings_, services);
    EditorWindowController* editor = owned.get();
    editors_.emplace(editor, std::move(owned));

    editor->setTitle(EditorWindowController::captureTitle(result.provenance().capturedAt()));

    // What the editor does and what becomes of it shows in its own status bar. Only a save reaches the
    // desktop as well: a copy, a colour picked or a backdrop switched would each pop a notification.
    const QPointer<EditorWindowController> target(editor);
    editor->onCopy = [self, target](const RasterImage& image) {
        if (!self) return;
        const bool copied = self->desktop_->copyImage(image);
        if (!target) return;
        if (copied) {
            // Copied whole: closing now loses nothing.
            target->markKept(DocumentSnapshot(target->store().document()));
            target->showNote(QStringLiteral("Image copied to the clipboard"));
        } else {
            target->showFailure(QStringLiteral("Copy failed: the clipboard did not take the image"));
        }
    };
    editor->onSave = [self, target](const RasterImage& image) {
        if (!self || !target) return;
        // The document as it is now is what the file holds, once it is written.
        const DocumentSnapshot taken(target->store().document());
        self->keep(self->editorSave(image, target, [target, taken] {
            if (target) target->markKept(taken);
        }));
    };
    editor->onKeep = [self](const RasterImage& image, KeepRequest request,
                            EditorWindowController::KeepDone done) {
        if (!self) return;
        self->keep(self->keepForClosing(image, request, std::move(done)));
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
Task<void> AppEnvironment::editorSave(RasterImage image, QPointer<EditorWindowController> editor,
                                      std::function<void()> written) {
    const CancellationToken gone = gone_.token();
    auto saving = saveImage(std::move(image));
    SaveOutcome saved = co_await saving;
    if (gone.isCancelled()) co_return;
    if (!saved) {
        // The editor stays open with the shot: the user can try again or copy it instead. Its status bar
        // keeps the failure, whatever the confirmation setting and whether or not the tray shows.
        const QString why = message(saved.error());
        if (editor) editor->showFailure(QStringLiteral("Save failed: ") + why);
        announce(QStringLiteral("Save failed"), why);
        co_return;
    }
    if (written) written();
    const QString path = QString::fromStdString(saved->url.string());
    const QString name = QFileInfo(path).fileName();
    if (editor) {
        editor->setTitle(name);
        editor->showNote(QStringLiteral("Saved ") + name);
    }
    announce(QStringLiteral("Saved"), name, path);
}

// The editor says what failed, and stays open.
Task<void> AppEnvironment::keepForClosing(RasterImage image, KeepRequest request,
                                          std::function<void(const std::optional<QString>&)> done) {
    const CancellationToken gone = gone_.token();
    if (request.copy) {
        if (!desktop_->copyImage(image)) {
            done(QStringLiteral("Copy failed: the clipboard did not take the image"));
            co_return;
        }
    }
    if (request.save) {
        auto saving = saveImage(std::move(image));
        SaveOutcome saved = co_await saving;
        if (gone.isCancelled()) co_return;
        if (!saved) {
            done(QStringLiteral("Save failed: ") + message(saved.error()));
            co_return;
        }
        const QString path = QString::fromStdString(saved->url.string());
        announce(QStringLiteral("Saved"), QFileInfo(path).fileName(), path);
    }
    done(std::nullopt);
}

std::vector<QWidget*> AppEnvironment::openWindows() const {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        const bool isEditor =
            std::ranges::any_of(editors_, [&](const auto& entry) { return entry.first->window() == widget; });
        const bool isSettings = settingsWindow_ && settingsWindow_->window() == widget;
        if (isEditor || isSettings) windows.push_back(widget);
    }
    return windows;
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
    restoreKeysNotice();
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
