#pragma once

#include "KPEditorUI/TextClipboard.h"
#include "KPRecognition/TextRecognizer.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace kp {

enum class UnsavedChangesChoice : int { save, discard, cancel };

// What the editor reaches outside itself: the clipboard's text and image, and the file chooser. The
// application gives it the desktop's; tests give it fakes.
struct EditorServices {
    TextClipboard* clipboard = nullptr;                 // none: the desktop clipboard
    TextRecognizerFactory makeTextRecognizer;           // none: TextRecognizer::fromSettings
    std::function<const QMimeData*()> clipboardData;    // none: the desktop clipboard's contents
    std::function<std::optional<QString>()> chooseFile; // none: a file dialog; no value when cancelled
    // What to do with changes not yet saved or copied when the window is asked to close; none: a message
    // box asks.
    std::function<UnsavedChangesChoice()> askAboutUnsavedChanges;
    // Puts a frame of the just-exposed window (in device pixels) on the screen at once, ahead of the window's
    // own first paint, which lays the same pixels; none: that paint is the first frame.
    std::function<void(QWidget& window, const QImage& frame)> showFrameAhead;
};

} // namespace kp
