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
    const qsizetype lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    return lines == 1 ? QStringLiteral("Copied 1 line of text")
                      : QStringLiteral("Copied %1 lines of text").arg(lines);
}

} // namespace

void EditorWindowController::recogniseText() {
    const RasterImage whole = store_->raster();
    std::optional<RasterImage> image;
    if (const auto& selection = store_->document().selection) image = whole.cropped(*selection);
    if (!image) image = whole;

    const TextRecognizer recognizer = services_.makeTextRecognizer ? services_.makeTextRecognizer(settings_)
                                                                   : TextRecognizer::fromSettings(settings_);
    const auto result = recognizer.recognize(*image);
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
    QPointer<EditorWindowController> self(this);
    recognizedText_.onCopy = [self](const QString& text) {
        if (self) self->message(linesCopied(text));
    };
    recognizedText_.present(result, settings_[Settings::ocrRemoveLineBreaks], this->window()->screen());
}

void EditorWindowController::recogniseCodes() {
    const std::vector<RecognizedBarcode> codes = BarcodeRecognizer::recognize(store_->raster());
    if (codes.empty()) {
        message(QStringLiteral("No QR or barcode found"));
        return;
    }
    const RecognizedBarcode& first = codes.front();
    const QString payload = QString::fromStdString(first.payload);
    copyText(payload);
    message(
        first.isBinary
            ? QStringLiteral("Copied a binary %1 payload as hex").arg(QString::fromStdString(first.symbology))
            : QStringLiteral("Copied ") + payload);
}

void EditorWindowController::cycleConcealMode() {
    const std::optional<Annotation> selected = store_->selectedAnnotation();
    const ConcealBody* body = selected ? selected->body.as<ConcealBody>() : nullptr;
    if (!body) {
        message(QStringLiteral("Select a blur first"));
        return;
    }
    const auto& modes = allCases<ConcealMode>;
    std::size_t index = 0;
    while (index < modes.size() && modes[index] != body->mode)
        ++index;
    const ConcealMode next = modes[(index + 1) % modes.size()];
    Annotation changed = *selected;
    changed.body = AnyAnnotationBody(ConcealBody(body->rect, next, body->intensity));
    store_->update(changed, QStringLiteral("Change blur mode"));
    switch (next) {
    case ConcealMode::pixelate:
        message(QStringLiteral("Pixelate — original pixels discarded"));
        break;
    case ConcealMode::blur:
        message(QStringLiteral("Blur — partially reversible, prefer Pixelate for secrets"));
        break;
    case ConcealMode::solid:
        message(QStringLiteral("Solid block — original pixels discarded"));
        break;
    case ConcealMode::textOnly: {
        // Say so when there is nothing to conceal, rather than claim pixels were discarded; the next mode,
        // pixelate, conceals the whole area. A failed search conceals the whole area already.
        const auto regions = TextRegionCache::shared().regions(body->rect, store_->raster(),
                                                               TextRegionCache::standardSearch());
        message(regions && regions->empty()
                    ? QStringLiteral("Text only — no text found in this area; change the mode once more to "
                                     "pixelate all of it")
                    : QStringLiteral("Text only — original pixels discarded"));
        break;
    }
    }
}

} // namespace kp
