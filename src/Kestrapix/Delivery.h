#pragma once
// What becomes of a finished capture: the editor, the clipboard or the screenshots folder, by the
// "afterCapture" setting; the editors' saves; the long captures a scrolling run writes. Every save is
// encoded and written on a worker thread, under the settings as they are when it starts. Main thread only.

#include "KPCapture/CaptureService.h"
#include "KPCapture/ScrollingCaptureController.h"
#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/Task.h"
#include "Kestrapix/SaveWorker.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kp {

class AppDesktop;
class Confirmations;
class EditorWindowController;
class TaskKeeper;
struct KeepRequest;

class Delivery final {
public:
    Delivery(SettingsStore& settings, AppDesktop& desktop, Confirmations& confirmations, TaskKeeper& tasks,
             ImageSaver saveImage);
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Opens the editor for a capture that goes there.
    std::function<void(const CaptureResult&)> openEditor;

    // Ends once the capture is delivered: the file in place and confirmed, when the setting saves.
    Task<void> deliver(CaptureResult result);
    // Where a save goes: the chosen folder, made again when it was removed from a folder that is still
    // there; else the default folder, noted for the confirmation.
    QString saveFolder();
    // The image is kept until the file is written, whatever becomes of the window it came from.
    [[nodiscard]] Task<SaveOutcome> saveImage(RasterImage image);
    // Saves started and not yet written.
    [[nodiscard]] int savesInProgress() const { return saves_.running(); }
    // A save still running finishes its file: a capture half written at exit would be lost.
    void waitForSaves() { saves_.waitForDone(); }
    // An editor's Save: the editor shows the outcome, and `written` runs once the file is in place.
    Task<void> editorSave(RasterImage image, QPointer<EditorWindowController> editor,
                          std::function<void()> written = {});
    // What an editor closing by Escape keeps; `done` hears what failed, and the editor then stays open.
    Task<void> keepForClosing(RasterImage image, KeepRequest request,
                              std::function<void(const std::optional<QString>&)> done);
    // A scrolling run's image, streamed from its controller: the file written, or the writer's own reason.
    std::expected<QString, QString> writeLongCapture(ScrollingCaptureController& controller);
    // Complete captures a killed save left hidden in the screenshots folder get their names; the rest go.
    void finishInterruptedSaves();
    // What the next confirmation has to add about the last saves; each note is given once.
    [[nodiscard]] QStringList takeNotes();

private:
    // The file-name template, or the default one where it names another folder or holds a control
    // character; a refusal is mentioned in the first confirmation after it was met, not again.
    std::string fileNameTemplate();
    void announceSaveFailure(const SaveError& error, bool alreadyCopied, const RasterImage& image);

    SettingsStore& settings_;
    AppDesktop& desktop_;
    Confirmations& confirmations_;
    TaskKeeper& tasks_;
    SaveWorker saves_;
    bool templateRefusalSaid_ = false;
    bool templateRefusalPending_ = false;
    // A save that could not go to the chosen folder says where it went, in the confirmation that follows.
    std::optional<QString> folderNotePending_;
};

} // namespace kp
