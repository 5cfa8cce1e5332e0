/*
 * Reads text or codes out of the document's image and puts what it finds on the clipboard, telling
 * the user how that went. Text is looked for in the selected area if there is one, codes in the
 * whole image whatever is selected. The recognised text can also be shown in a panel of its own,
 * which reports its copies back to the editor.
 */
#include "KPEditorUI/EditorCommands.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/EditorParts.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"
#include "KPRecognition/BarcodeRecognizer.h"
#include "KPRecognition/TextRecognizer.h"

#include <QMainWindow>
#include <QPointer>

namespace kp {
namespace {

// Empty lines are not counted, so a text of two lines with a blank one between them gives 2.
QString linesCopied(const QString& text) {
    const qsizetype lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    return lines == 1 ? QStringLiteral("Copied 1 line of text")
                      : QStringLiteral("Copied %1 lines of text").arg(lines);
}

void presentRecognised(EditorParts& editor, const RecognizedText& result) {
    // The panel calls this later, perhaps after the editor is gone; the guarded pointer is null by
    // then and the note is skipped.
    QPointer<EditorParts> self(&editor);
    editor.recognizedText().onCopy = [self](const QString& text) {
        if (self) self->note(linesCopied(text));
    };
    editor.recognizedText().present(result, editor.settings()[Settings::ocrRemoveLineBreaks],
                                    editor.window().screen());
}

} // namespace

void EditorCommands::recogniseText(EditorParts& editor) {
    const RasterImage whole = editor.store().raster();
    std::optional<RasterImage> image;
    // If the crop gives no image, the whole one is read, as it is without a selection.
    if (const auto& selection = editor.store().document().selection) image = whole.cropped(*selection);
    if (!image) image = whole;

    SettingsStore& settings = editor.settings();
    const TextRecognizer recognizer = editor.services().makeTextRecognizer
                                          ? editor.services().makeTextRecognizer(settings)
                                          : TextRecognizer::fromSettings(settings);
    const auto result = recognizer.recognize(*image);
    if (!result) {
        editor.failure(QString::fromStdString(result.error().message()));
        return;
    }
    const QString text = QString::fromStdString(result->plainText);
    if (editor.services().clipboard->setText(text))
        editor.note(linesCopied(text));
    else
        editor.failure(QStringLiteral("Copy failed: the clipboard did not take the text"));
    // The panel is shown even if the clipboard refused the text, so it can still be read there.
    if (settings[Settings::showRecognisedText]) presentRecognised(editor, *result);
}

void EditorCommands::recogniseCodes(EditorParts& editor) {
    const std::vector<RecognizedBarcode> codes = BarcodeRecognizer::recognize(editor.store().raster());
    if (codes.empty()) {
        editor.note(QStringLiteral("No QR or barcode found"));
        return;
    }
    const RecognizedBarcode& first = codes.front();
    const QString payload = QString::fromStdString(first.payload);
    if (!editor.services().clipboard->setText(payload)) {
        editor.failure(QStringLiteral("Copy failed: the clipboard did not take the text"));
        return;
    }
    // Only the first code is copied, and a binary one is named by its symbology, since its hex
    // would tell the reader little.
    editor.note(
        first.isBinary
            ? QStringLiteral("Copied a binary %1 payload as hex").arg(QString::fromStdString(first.symbology))
            : QStringLiteral("Copied ") + payload);
}

} // namespace kp
