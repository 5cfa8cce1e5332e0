/*
 * Reads text either in the key editor or from a newly selected screen area. The screen path runs
 * as a gated coroutine: withdraw the confirmation, select, recognize, copy, then show the window
 * if the setting asks. Failures are announced and end the run, except a refused copy; cancellation
 * and an empty selection end it silently.
 */
#include "Kestrapix/ScreenRecognitionFlow.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPEditorUI/TextClipboard.h"
#include "KPPersistence/SettingKeys.h"
#include "Kestrapix/CaptureRoad.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/TaskKeeper.h"
#include "Kestrapix/WindowRegistry.h"

#include <fmt/format.h>

namespace kp {

// Only zero-length pieces are dropped: "a\n\nb" gives "2 lines", and an empty text gives "0
// lines".
QString recognizedLines(const QString& text) {
    const qsizetype lines = text.split(u'\n', Qt::SkipEmptyParts).size();
    return lines == 1 ? QStringLiteral("1 line") : QString::fromStdString(fmt::format("{} lines", lines));
}

ScreenRecognitionFlow::ScreenRecognitionFlow(CaptureRoad& road, SettingsStore& settings,
                                             Confirmations& confirmations, WindowRegistry& windows,
                                             std::function<AreaSelector&()> areaSelection,
                                             TextRecognizerFactory makeRecognizer, TextClipboard& clipboard)
    : road_(road), settings_(settings), confirmations_(confirmations), windows_(windows),
      areaSelection_(std::move(areaSelection)), makeRecognizer_(std::move(makeRecognizer)),
      clipboard_(clipboard) {}

void ScreenRecognitionFlow::recognizeText() {
    // The editor in front reads its own image, whatever capture is running meanwhile.
    if (EditorWindowController* editor = windows_.keyEditor()) {
        editor->recogniseText();
        return;
    }
    road_.runGated([this](CancellationToken gone) { return recognizeFromScreen(std::move(gone)); });
}

// Uses members after each suspension, so both awaits are wrapped in unlessGone(), and once `gone`
// is cancelled it returns without touching them.
Task<void> ScreenRecognitionFlow::recognizeFromScreen(CancellationToken gone) {
    auto withdrawing = unlessGone(gone, confirmations_.withdrawConfirmation());
    if (!co_await withdrawing) co_return;
    auto selecting = unlessGone(gone, areaSelection_().selectRegion());
    const std::optional<AreaSelectionController::Outcome> selection = co_await selecting;
    // The result has three layers: no value here means cancelled, an error inside is announced,
    // and an empty selection inside that returns without a notice. Only past all three is
    // (**selection) an image to read.
    if (!selection) co_return;
    if (!*selection) {
        confirmations_.announce(QStringLiteral("No text found"), selection->error().message());
        co_return;
    }
    if (!**selection) co_return;
    // The recognizer is made anew from the settings on each run. Nothing suspends from here to the
    // end, so `gone` needs no further check.
    const auto recognized = makeRecognizer_(settings_).recognize((**selection)->image());
    if (!recognized) {
        confirmations_.announce(QStringLiteral("No text found"),
                                QString::fromStdString(recognized.error().message()));
        co_return;
    }
    const QString text = QString::fromStdString(recognized->plainText);
    // Refused by the clipboard, the text is still worth its window.
    if (clipboard_.setText(text))
        confirmations_.announce(QStringLiteral("Text copied"), recognizedLines(text));
    else
        confirmations_.announce(QStringLiteral("Copy failed"),
                                QStringLiteral("The clipboard did not take the text"));
    // Reached whether or not the clipboard took the text, but not after a failed recognition. The
    // window is given the display the area was selected on.
    if (settings_[Settings::showRecognisedText])
        windows_.showRecognisedText(*recognized, (**selection)->displayID());
}

} // namespace kp
