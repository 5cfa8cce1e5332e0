#include "Kestrapix/WindowRegistry.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPPersistence/SettingKeys.h"
#include "KPRecognitionUI/TextResultWindowController.h"
#include "KPSettingsUI/SettingsWindowController.h"
#include "KPX11/DesktopBridge.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/CaptureSlot.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/Delivery.h"
#include "Kestrapix/ScreenRecognitionFlow.h"
#include "Kestrapix/TaskKeeper.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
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

WindowRegistry::WindowRegistry(Parts parts) : parts_(std::move(parts)) {}

WindowRegistry::~WindowRegistry() {
    removeQuitShortcutPolicy();
    // The windows still open go with the application; none of them reports its closing back here.
    for (const QPointer<EditorWindowController>& editor : std::exchange(editors_, {})) {
        if (!editor) continue;
        disconnect(editor, nullptr, this, nullptr);
        delete editor->window();
    }
    if (settingsWindow_) {
        settingsWindow_->onClose = {};
        delete settingsWindow_->window();
    }
}

void WindowRegistry::updateTaskbarPresenceLater() {
    // The window is still on screen while it closes; count the windows once it has gone.
    QTimer::singleShot(0, this, &WindowRegistry::updateTaskbarPresence);
}

// ---- editors ----------------------------------------------------------------------------------------------

EditorWindowController& WindowRegistry::openEditor(const CaptureResult& result) {
    QPointer<WindowRegistry> self(this);
    EditorServices services;
    services.clipboard = parts_.textClipboard;
    services.makeTextRecognizer = parts_.makeTextRecognizer;
    services.showFrameAhead = [self](QWidget& window, const QImage& frame) {
        if (self) self->parts_.desktop.showFrameAhead(window, frame);
    };
    services.askAboutUnsavedChanges = [self] {
        if (!self) return UnsavedChangesChoice::discard;
        return unsavedChangesChoice(self->parts_.desktop.runAlert(
            unsavedChangesAlert(QStringLiteral("Save the changes to this screenshot before closing?"))));
    };
    // Owned by its window from here: it is deleted once the window has closed, or with the registry.
    auto* editor = new EditorWindowController(result.image(), result.provenance().spansMixedScales(),
                                              screenOf(result), parts_.settings, services);
    std::erase_if(editors_, [](const QPointer<EditorWindowController>& open) { return !open; });
    editors_.emplace_back(editor);

    editor->setTitle(EditorWindowController::captureTitle(result.provenance().capturedAt()));

    // What the editor does and what becomes of it shows in its own status bar. Only a save reaches the
    // desktop as well: a copy, a colour picked or a backdrop switched would each pop a notification.
    const QPointer<EditorWindowController> target(editor);
    connect(editor, &EditorWindowController::copyRequested, this, [self, target](const RasterImage& image) {
        if (!self) return;
        const bool copied = self->parts_.desktop.copyImage(image);
        if (!target) return;
        if (copied) {
            // Copied whole: closing now loses nothing.
            target->markKept(target->snapshot());
            target->showNote(QStringLiteral("Image copied to the clipboard"));
        } else {
            target->showFailure(QStringLiteral("Copy failed: the clipboard did not take the image"));
        }
    });
    connect(editor, &EditorWindowController::saveRequested, this, [self, target](const RasterImage& image) {
        if (!self || !target) return;
        // The document as it is now is what the file holds, once it is written.
        const DocumentSnapshot taken = target->snapshot();
        self->parts_.tasks.keep(self->parts_.delivery.editorSave(image, target, [target, taken] {
            if (target) target->markKept(taken);
        }));
    });
    connect(
        editor, &EditorWindowController::keepRequested, this,
        [self](const RasterImage& image, KeepRequest request, const EditorWindowController::KeepDone& done) {
            if (!self) return;
            self->parts_.tasks.keep(self->parts_.delivery.keepForClosing(image, request, done));
        });
    wireAppendRequest(*editor);
    connect(editor, &EditorWindowController::closed, this, [self, target] {
        if (!self) return;
        // The window deletes itself, and the editor with it, once its close is over.
        std::erase_if(self->editors_,
                      [&](const QPointer<EditorWindowController>& open) { return !open || open == target; });
        self->updateTaskbarPresenceLater();
    });

    parts_.attachMenu(*editor->window(), editor,
                      [window = editor->window()](QMenuBar* bar) { window->setMenuBar(bar); });
    updateTaskbarPresence();
    bringForward(editor->window());
    return *editor;
}

void WindowRegistry::wireAppendRequest(EditorWindowController& editor) {
    QPointer<WindowRegistry> self(this);
    QPointer<EditorWindowController> target(&editor);
    connect(&editor, &EditorWindowController::captureRequested, this, [self, target] {
        if (!self || !target) return;
        // One area selection at a time: adding a capture takes part in the capture guard.
        if (auto hold = self->parts_.slot.take())
            self->parts_.tasks.keep(self->appendTask(std::move(*hold), target));
    });
}

Task<void> WindowRegistry::appendTask(CaptureHold hold, QPointer<EditorWindowController> editor) {
    const CancellationToken gone = parts_.tasks.gone();
    auto withdrawing = unlessGone(gone, parts_.confirmations.withdrawConfirmation());
    if (!co_await withdrawing) co_return;
    auto selecting = unlessGone(gone, parts_.areaSelection().selectRegion());
    const std::optional<AreaSelectionController::Outcome> outcome = co_await selecting;
    if (!outcome) co_return;
    hold.end();
    parts_.confirmations.restoreKeysNotice();
    if (!*outcome || !**outcome || !editor) co_return;
    editor->append((**outcome)->image(), AppendEdge::bottom);
}

std::vector<EditorWindowController*> WindowRegistry::openEditors() const {
    std::vector<EditorWindowController*> open;
    for (const QPointer<EditorWindowController>& editor : editors_)
        if (editor) open.push_back(editor.data());
    return open;
}

void WindowRegistry::showEditor() {
    if (const std::vector<EditorWindowController*> open = openEditors(); !open.empty())
        bringForward(open.front()->window());
}

EditorWindowController* WindowRegistry::keyEditor() const {
    const QWidget* active = QApplication::activeWindow();
    if (!active) return nullptr;
    for (EditorWindowController* editor : openEditors())
        if (editor->window() == active) return editor;
    return nullptr;
}

std::vector<QWidget*> WindowRegistry::openWindows() const {
    const std::vector<EditorWindowController*> editors = openEditors();
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        const bool isEditor = std::ranges::any_of(
            editors, [&](const EditorWindowController* editor) { return editor->window() == widget; });
        const bool isSettings = settingsWindow_ && settingsWindow_->window() == widget;
        if (isEditor || isSettings) windows.push_back(widget);
    }
    return windows;
}

// ---- settings ---------------------------------------------------------------------------------------------

void WindowRegistry::showSettings() {
    if (!settingsWindow_) {
        SettingsWindowController* settings = parts_.makeSettingsWindow();
        settingsWindow_ = settings;
        parts_.attachMenu(*settings->window(), nullptr,
                          [settings](QMenuBar* bar) { settings->setMenuBar(bar); });
        if (settingsPlace_) {
            settings->window()->resize(settingsPlace_->second);
            settings->window()->move(settingsPlace_->first);
        }
        settings->onClose = [self = QPointer<WindowRegistry>(this), settings] {
            if (!self) return;
            // Closed, it goes; the next one comes back where the user left this one.
            self->settingsPlace_.emplace(settings->window()->pos(), settings->window()->size());
            if (self->settingsWindow_ == settings) self->settingsWindow_.clear();
            // The window deletes itself, and the controller with it, once its close is over.
            self->updateTaskbarPresenceLater();
        };
    }
    updateTaskbarPresence();
    settingsWindow_->present();
    parts_.desktop.activate();
}

// ---- recognised text --------------------------------------------------------------------------------------

void WindowRegistry::showRecognisedText(const RecognizedText& result, std::uint32_t displayID) {
    QPointer<WindowRegistry> self(this);
    recognizedText_.onCopy = [self](const QString& text) {
        if (self) self->parts_.confirmations.announce(QStringLiteral("Copied"), recognizedLines(text));
    };
    recognizedText_.onClosed = [self] {
        if (self) self->updateTaskbarPresenceLater();
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto read = std::ranges::find_if(screens, [displayID](const QScreen* screen) {
        return DesktopBridge::displayID(screen) == displayID;
    });
    // Shown first, then counted: the taskbar entry follows the windows on screen.
    recognizedText_.present(result, parts_.settings[Settings::ocrRemoveLineBreaks],
                            read == screens.end() ? nullptr : *read);
    updateTaskbarPresence();
}

} // namespace kp
