/*
 * Reads text out of an image and hands it to the user. recognizeText is the entry: an active
 * editor window reads its own image, otherwise isCapturing_ is claimed and recogniseFromScreen
 * runs as a task. That task lets the user select a region, recognises it, puts the text on the
 * clipboard, announces the line count and, if the setting asks for it, opens the result window on
 * the display the region came from.
 */
#include "Kestrapix/AppEnvironment.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPPersistence/SettingKeys.h"
#include "KPRecognition/TextRecognizer.h"
#include "KPRecognitionUI/RecognisedTextPresenter.h"
#include "KPRecognitionUI/TextResultWindowController.h"
#include "KPX11/DesktopBridge.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>

namespace kp {

namespace {

// "1 line", "3 lines": blank lines are not counted.
QString lineCount(const QString& text) {
    // Only empty parts are skipped, so "a\n\nb" counts 2 while a line holding just a space still
    // counts. Empty text gives "0 lines".
    const qsizetype lines = text.split(u'\n', Qt::SkipEmptyParts).size();
    return lines == 1 ? QStringLiteral("1 line") : QString::fromStdString(fmt::format("{} lines", lines));
}

} // namespace

// Matches the active window against each editor's own window, so the answer is null while a dialog
// or any other window is active.
EditorWindowController* AppEnvironment::keyEditor() const {
    const QWidget* active = QApplication::activeWindow();
    if (!active) return nullptr;
    for (const auto& [key, editor] : editors_)
        if (editor->window() == active) return key;
    return nullptr;
}

void AppEnvironment::recognizeText() {
    // The editor in front reads its own image, whatever capture is running meanwhile.
    if (EditorWindowController* editor = keyEditor()) {
        editor->recogniseText();
        return;
    }
    // The flag is shared with the other captures, so a request made while one is running is
    // dropped, not queued.
    if (isCapturing_) return;
    isCapturing_ = true;
    keep(gatedRoad(&AppEnvironment::recogniseFromScreen));
}

Task<void> AppEnvironment::recogniseFromScreen(CancellationToken gone) {
    auto withdrawing = withdrawConfirmation();
    co_await withdrawing;
    // The environment may have gone during any wait, so the token is checked after each co_await
    // before a member is touched.
    if (gone.isCancelled()) co_return;
    auto selecting = areaSelection().selectRegion();
    AreaSelectionController::Outcome selection = co_await selecting;
    if (gone.isCancelled()) co_return;
    if (!selection) {
        announce(QStringLiteral("No text found"), selection.error().message());
        co_return;
    }
    // A selection can end in three ways: an error, announced above; no capture and no error, which
    // ends quietly here; or a capture to read.
    if (!*selection) co_return;
    const auto recognized = makeTextRecognizer_(*settings_).recognize((*selection)->image());
    if (!recognized) {
        announce(QStringLiteral("No text found"), QString::fromStdString(recognized.error().message()));
        co_return;
    }
    const QString text = QString::fromStdString(recognized->plainText);
    textClipboard_->setText(text);
    announce(QStringLiteral("Text copied"), lineCount(text));
    if ((*settings_)[Settings::showRecognisedText])
        showRecognisedText(*recognized, (*selection)->displayID());
}

void AppEnvironment::showRecognisedText(const RecognizedText& result, std::uint32_t displayID) {
    QPointer<AppEnvironment> self(this);
    recognisedText_.onCopy = [self](const QString& text) {
        if (self) self->announce(QStringLiteral("Copied"), lineCount(text));
    };
    recognisedText_.onClosed = [self] {
        // Deferred to the event loop, so the windows are counted after the closing callback has
        // returned.
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->updateTaskbarPresence();
        });
    };
    // The display may have been disconnected since the selection; the presenter then gets a null
    // screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto read = std::ranges::find_if(screens, [displayID](const QScreen* screen) {
        return DesktopBridge::displayID(screen) == displayID;
    });
    // Shown first, then counted: the taskbar entry follows the windows on screen.
    recognisedText_.present(result, (*settings_)[Settings::ocrRemoveLineBreaks],
                            read == screens.end() ? nullptr : *read);
    updateTaskbarPresence();
}

} // namespace kp
