#pragma once
// Text recognition from the screen: an area selected, its text read and put on the clipboard, and shown
// in the recognised-text window when the setting asks; or, with an editor in front, that editor's own
// recognition. Main thread only.

#include "KPPersistence/SettingsStore.h"
#include "KPPlatform/Task.h"
#include "KPRecognition/TextRecognizer.h"
#include "Kestrapix/AreaSelector.h"

#include <QString>

#include <functional>

namespace kp {

class CaptureRoad;
class Confirmations;
class TextClipboard;
class WindowRegistry;

// "1 line", "3 lines": blank lines are not counted.
[[nodiscard]] QString recognizedLines(const QString& text);

class ScreenRecognitionFlow final {
public:
    ScreenRecognitionFlow(CaptureRoad& road, SettingsStore& settings, Confirmations& confirmations,
                          WindowRegistry& windows, std::function<AreaSelector&()> areaSelection,
                          TextRecognizerFactory makeRecognizer, TextClipboard& clipboard);
    ScreenRecognitionFlow(const ScreenRecognitionFlow&) = delete;
    ScreenRecognitionFlow& operator=(const ScreenRecognitionFlow&) = delete;

    void recognizeText();

private:
    Task<void> recognizeFromScreen(CancellationToken gone);

    CaptureRoad& road_;
    SettingsStore& settings_;
    Confirmations& confirmations_;
    WindowRegistry& windows_;
    std::function<AreaSelector&()> areaSelection_;
    TextRecognizerFactory makeRecognizer_;
    TextClipboard& clipboard_;
};

} // namespace kp
