/*
 * Takes a finished capture to the editor, the clipboard or a file, and words the confirmation that
 * follows. Captures, editor saves and closing editors share saveImage(), which gathers the
 * settings into one job and waits for the save worker; a scrolling run's image is written directly
 * by writeLongCapture(), on the calling thread. Both ways ask saveFolder() and fileNameTemplate(),
 * which may leave a note pending until takeNotes() hands it out. The coroutines that wait for a
 * save wrap it in unlessGone(), and an empty result makes them return before they touch a member
 * again.
 */
#include "Kestrapix/Delivery.h"

#include "KPBase/FileWriting.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPExport/ExportFiles.h"
#include "KPExport/Exporter.h"
#include "KPExport/InterruptedSaves.h"
#include "KPExport/SaveFormat.h"
#include "KPLog/Log.h"
#include "KPPersistence/SettingKeys.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/TaskKeeper.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <utility>

#include <unistd.h>

namespace kp {

namespace {

namespace fs = std::filesystem;

// The automatic case leaves the switch, so a stored value outside the three names also ends as
// automatic.
SaveFormat saveFormat(SaveFormatSetting setting) {
    switch (setting) {
    case SaveFormatSetting::png:
        return SaveFormat::png;
    case SaveFormatSetting::jpeg:
        return SaveFormat::jpeg;
    case SaveFormatSetting::automatic:
        break;
    }
    return SaveFormat::automatic;
}

QString fileName(const fs::path& path) {
    return QString::fromStdString(path.filename().string());
}

} // namespace

// The four references are kept, not copied, so their objects must outlive this one. The image
// saver goes to the worker, which alone calls it.
Delivery::Delivery(SettingsStore& settings, AppDesktop& desktop, Confirmations& confirmations,
                   TaskKeeper& tasks, ImageSaver saveImage)
    : settings_(settings), desktop_(desktop), confirmations_(confirmations), tasks_(tasks),
      saves_(std::move(saveImage)) {}

// The result is taken by value: `image` refers into it, and the coroutine's own copy keeps that
// reference valid while the save is awaited.
Task<void> Delivery::deliver(CaptureResult result) {
    const CancellationToken gone = tasks_.gone();
    const AfterCapture action = settings_[Settings::afterCapture];
    const RasterImage& image = result.image();
    // The editor takes over from here: nothing is copied, saved or confirmed for this capture.
    if (opensEditor(action)) {
        if (openEditor) openEditor(result);
        co_return;
    }
    QStringList parts;
    bool copied = false;
    // The copy comes before the save, so the clipboard need not wait for the file. A clipboard
    // that refuses the image leaves `copied` false and adds no part.
    if (copies(action) && desktop_.copyImage(image)) {
        copied = true;
        parts << QStringLiteral("copied");
    }
    if (saves(action)) {
        auto saving = unlessGone(gone, saveImage(image));
        std::optional<SaveOutcome> saved = co_await saving;
        // There are two layers to test: the optional is empty when the wait was cut short, and the
        // outcome inside it holds either the written file or an error.
        if (!saved) co_return;
        if (*saved) {
            // With a copy made and a file named shot.png, the confirmation reads "copied ·
            // shot.png".
            parts << fileName((*saved)->url);
            confirmations_.announce(QStringLiteral("Saved"), parts.join(u" · "),
                                    QString::fromStdString((*saved)->url.string()));
            co_return;
        }
        // Save only keeps no other copy: a failed save must not lose the capture or look like success.
        if (!copies(action)) {
            announceSaveFailure(saved->error(), copied, image);
            co_return;
        }
    }
    confirmations_.announce(QStringLiteral("Captured"),
                            parts.isEmpty() ? QStringLiteral("Done") : parts.join(u" · "));
}

// A capture that is not on the clipboard yet is put there as a last resort. The clipboard is
// mentioned only if it holds the image, and one already copied is not copied twice.
void Delivery::announceSaveFailure(const SaveError& error, bool alreadyCopied, const RasterImage& image) {
    QStringList parts{message(error)};
    if (alreadyCopied || desktop_.copyImage(image))
        parts << QStringLiteral("the capture is on the clipboard");
    confirmations_.announce(QStringLiteral("Save failed"), parts.join(u" · "));
}

// More than a getter: it may make a folder and may leave a note. With /data/shots chosen but
// removed, it is made again if /data is still a folder. If /data is gone too, as with a drive that
// is not mounted, nothing is made there and the default folder is used.
QString Delivery::saveFolder() {
    const QString folder = settings_.screenshotFolder();
    const std::optional<QString> chosen = settings_.chosenScreenshotFolder();
    if (!chosen || *chosen == folder) return folder;
    // Removed, perhaps by a clean-up of the user's: its place is still there, so it is made again.
    if (QFileInfo(QFileInfo(*chosen).absolutePath()).isDir() && QDir().mkdir(*chosen)) return *chosen;
    // A later miss overwrites this note instead of adding to it, so several saves before one
    // confirmation give one note, about the last of them.
    folderNotePending_ =
        QStringLiteral("the screenshots folder %1 is missing and could not be made again, so "
                       "the capture went to %2")
            .arg(QDir::toNativeSeparators(*chosen), QDir::toNativeSeparators(folder));
    return folder;
}

std::string Delivery::fileNameTemplate() {
    std::string nameTemplate = settings_[Settings::filenameTemplate].toStdString();
    if (!Exporter::refusesTemplate(nameTemplate)) return nameTemplate;
    // Once the refusal has been handed out, it is not made pending again while this object lives,
    // though the default name is still used for each refused template.
    if (!templateRefusalSaid_) templateRefusalPending_ = true;
    return std::string(Exporter::defaultTemplate);
}

QStringList Delivery::takeNotes() {
    QStringList notes;
    // Taking the note also clears it, so a second call returns nothing until another save leaves
    // one.
    if (folderNotePending_) notes << *std::exchange(folderNotePending_, std::nullopt);
    if (std::exchange(templateRefusalPending_, false)) {
        // Marked as said only here, when the note is handed out, so refusals met before that share
        // one note.
        templateRefusalSaid_ = true;
        notes << QStringLiteral("the file-name template names another folder or holds a control or invisible "
                                "character, so the default name was used");
    }
    return notes;
}

Task<SaveOutcome> Delivery::saveImage(RasterImage image) {
    // Everything the worker needs is read here, on the main thread, as the settings are now.
    std::string nameTemplate = fileNameTemplate();
    // Asking for the folder can make it and leave a note, so that note is pending before the
    // worker starts. The job owns all it needs, and a setting changed later affects only later
    // saves.
    SaveJob job{std::move(image),
                fs::path(saveFolder().toStdString()),
                saveFormat(settings_[Settings::saveFormat]),
                settings_[Settings::downscaleRetina],
                std::move(nameTemplate),
                settings_[Settings::jpegQuality]};
    auto saving = saves_.save(std::move(job));
    SaveOutcome outcome = co_await saving;
    co_return outcome;
}

// The image is the editor's flattened copy: the window may close, or take further edits, while it is
// written.
Task<void> Delivery::editorSave(RasterImage image, QPointer<EditorWindowController> editor,
                                std::function<void()> written) {
    auto saving = unlessGone(tasks_.gone(), saveImage(std::move(image)));
    const std::optional<SaveOutcome> saved = co_await saving;
    if (!saved) co_return;
    if (!*saved) {
        // The editor stays open with the shot: the user can try again or copy it instead. Its status bar
        // keeps the failure, whatever the confirmation setting and whether or not the tray shows.
        const QString why = message(saved->error());
        // The pointer turns null when the window is destroyed during the save; the confirmation is
        // then the only word of the failure.
        if (editor) editor->showFailure(QStringLiteral("Save failed: ") + why);
        confirmations_.announce(QStringLiteral("Save failed"), why);
        co_return;
    }
    // Runs before the editor is looked at, so a callback that destroys the window leaves a null
    // pointer for the test below.
    if (written) written();
    const QString path = QString::fromStdString((*saved)->url.string());
    const QString name = QFileInfo(path).fileName();
    if (editor) {
        editor->setTitle(name);
        editor->showNote(QStringLiteral("Saved ") + name);
    }
    confirmations_.announce(QStringLiteral("Saved"), name, path);
}

// The editor says what failed, and stays open.
Task<void> Delivery::keepForClosing(RasterImage image, KeepRequest request,
                                    std::function<void(const std::optional<QString>&)> done) {
    // The copy must come first, because the save moves the image away. A failed copy ends here,
    // with no save tried.
    if (request.copy) {
        if (!desktop_.copyImage(image)) {
            done(QStringLiteral("Copy failed: the clipboard did not take the image"));
            co_return;
        }
    }
    if (request.save) {
        auto saving = unlessGone(tasks_.gone(), saveImage(std::move(image)));
        const std::optional<SaveOutcome> saved = co_await saving;
        // The one way out that does not call `done`.
        if (!saved) co_return;
        if (!*saved) {
            done(QStringLiteral("Save failed: ") + message(saved->error()));
            co_return;
        }
        const QString path = QString::fromStdString((*saved)->url.string());
        confirmations_.announce(QStringLiteral("Saved"), QFileInfo(path).fileName(), path);
    }
    // An empty value means that nothing failed, which also holds for a request that asks for
    // neither a copy nor a save.
    done(std::nullopt);
}

// Does not go through the save worker, so savesInProgress() does not count it, and the caller is
// held until the file is in place.
std::expected<QString, QString> Delivery::writeLongCapture(ScrollingCaptureController& controller) {
    const auto fail = [](const QString& reason) -> std::expected<QString, QString> {
        qCWarning(kpCapture, "long capture failed: %s", qPrintable(reason));
        return std::unexpected(reason);
    };
    // Said in the confirmation that follows, as for every other save.
    const std::string name =
        Exporter::filename(ImageFormat::png, std::chrono::system_clock::now(), fileNameTemplate());
    const fs::path folder = saveFolder().toStdString();
    std::error_code made;
    // For a folder that already exists this returns false without an error, so the error code
    // decides and the return value is ignored.
    fs::create_directories(folder, made);
    if (made)
        return fail(QStringLiteral("The screenshots folder could not be made: ") +
                    QString::fromStdString(made.message()));

    // The rows go to a hidden file first, so that a failed write leaves no partial image under a real name
    // and a capture taken meanwhile under the same name is never replaced.
    auto temporary = files::writeTemporary(folder, {});
    if (!temporary) return fail(QString::fromStdString(temporary.error().message()));
    if (auto streamed = controller.writePNG(*temporary); !streamed) {
        ::unlink(temporary->c_str());
        return fail(streamed.error().message());
    }
    auto placed = exportfiles::moveIntoPlace(*temporary, exportfiles::uniqueURL(folder, name), folder, name);
    if (!placed) return fail(QString::fromStdString(placed.error().message()));
    // The path reported is the one the move returned, since the file may not have got the plain
    // name.
    return QString::fromStdString(placed->string());
}

void Delivery::finishInterruptedSaves() {
    // Asks for the settings' folder directly and not through saveFolder(), so this neither makes a
    // removed folder again nor leaves a note for a confirmation. The results go to the log only.
    const InterruptedSaves finished =
        Exporter::finishInterruptedSaves(fs::path(settings_.screenshotFolder().toStdString()),
                                         settings_[Settings::filenameTemplate].toStdString());
    for (const auto& [leftover, named] : finished.recovered)
        qCInfo(kpApp, "the capture of an interrupted save is kept as %s.", named.c_str());
    for (const auto& [leftover, error] : finished.failed)
        qCWarning(kpApp, "%s, left by an interrupted save, could not be tidied away (%s).", leftover.c_str(),
                  error.message().c_str());
}

} // namespace kp
