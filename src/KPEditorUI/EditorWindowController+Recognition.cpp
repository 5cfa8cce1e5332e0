/*
 * Reads text or codes out of the store's raster, copies what was found and reports it in a
 * message. Both run within the call, from recognition to copying. Text can also be presented in a
 * separate view, whose own copies are reported through a callback in the same wording.
 */
#include "KPEditorUI/EditorWindowController.h"

#include "KPAnnotations/ConcealBody.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"
#include "KPRecognition/BarcodeRecognizer.h"
#include "KPRecognition/TextRecognizer.h"
#include "KPRender/TextRegionCache.h"

#include <QMainWindow>
#include <QPointer>

namespace kp {
namespace {

QString linesCopied(const QString& text) {
    // Blank lines don't count: "a\n\nb\n" gives 2, and empty text reads "Copied 0 lines of text".
    const qsizetype lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    return lines == 1 ? QStringLiteral("Copied 1 line of text")
                      : QStringLiteral("Copied %1 lines of text").arg(lines);
}

} // namespace

void EditorWindowController::recogniseText() {
    const RasterImage whole = store_->raster();
    std::optional<RasterImage> image;
    if (const auto& selection = store_->document().selection) image = whole.cropped(*selection);
    // Covers having no selection as well as a crop that yields no image.
    if (!image) image = whole;

    const TextRecognizer recognizer = services_.makeTextRecognizer ? services_.makeTextRecognizer(settings_)
                                                                   : TextRecognizer::fromSettings(settings_);
    const auto result = recognizer.recognize(*image);
    // Returns before copying, so a failed recognition doesn't replace what was copied earlier.
    if (!result) {
        failure(QString::fromStdString(result.error().message()));
        return;
    }
    const QString text = QString::fromStdString(result->plainText);
    copyText(text);
    message(linesCopied(text));
    if (settings_[Settings::showRecognisedText]) presentRecognised(*result);
}

void EditorWindowController::presentRecognised(const RecognizedText& result) {
    // The callback may be called after the controller is destroyed; the guarded pointer is null by
    // then and the message is skipped.
    QPointer<EditorWindowController> self(this);
    recognizedText_.onCopy = [self](const QString& text) {
        if (self) self->message(linesCopied(text));
    };
    recognizedText_.present(result, settings_[Settings::ocrRemoveLineBreaks], this->window()->screen());
}

void EditorWindowController::recogniseCodes() {
    // Searches the whole raster, even when there is a selection, unlike recogniseText().
    const std::vector<RecognizedBarcode> codes = BarcodeRecognizer::recognize(store_->raster());
    if (codes.empty()) {
        message(QStringLiteral("No QR or barcode found"));
        return;
    }
    // Further codes are ignored.
    const RecognizedBarcode& first = codes.front();
    const QString payload = QString::fromStdString(first.payload);
    copyText(payload);
    message(
        first.isBinary
            ? QStringLiteral("Copied a binary %1 payload as hex").arg(QString::fromStdString(first.symbology))
            : QStringLiteral("Copied ") + payload);
}

} // namespace kp
