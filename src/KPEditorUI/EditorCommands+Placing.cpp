/*
 * Places an image from a file or from the clipboard on the document. Both commands get a QImage
 * from PlacedImageReader and hand it to place, which sizes and centres it, wraps it in an overlay
 * body and adds that to the store. The editor's services can stand in for the file dialog and the
 * system clipboard. If reading or wrapping fails, the user is told and the document stays
 * unchanged.
 */
#include "KPEditorUI/EditorCommands.h"

#include "KPAnnotations/ImageOverlayBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/PlacedImageReader.h"
#include "KPEditorUI/ToolController.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMainWindow>
#include <QMimeData>
#include <QStandardPaths>

namespace kp {
namespace {

// The longer side becomes a third of the document's shorter side and the aspect is kept, so small
// images are enlarged too. On a 1200 by 900 document an 800 by 400 image becomes 300 by 150, at
// 450, 375 from the origin. An image of height 0 counts as square, which avoids dividing by zero.
void place(EditorParts& editor, const QImage& image, const QString& description) {
    const ImageRect bounds = editor.store().raster().bounds();
    const double side = std::min(bounds.size.width.value, bounds.size.height.value) / 3;
    const double aspect = image.height() == 0 ? 1.0 : double(image.width()) / double(image.height());
    const double width = aspect >= 1 ? side : aspect * side;
    const double height = aspect >= 1 ? side / aspect : side;
    const ImageRect rect(bounds.origin.x.value + bounds.size.width.value / 2 - width / 2,
                         bounds.origin.y.value + bounds.size.height.value / 2 - height / 2, width, height);
    const RasterImage raster(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied), PixelScale::x1);
    const std::optional<ImageOverlayBody> body = ImageOverlayBody::make(raster, rect);
    if (!body) {
        editor.failure(
            QStringLiteral("That image is too large to embed — it would have to be under 8 MB once encoded"));
        return;
    }
    editor.store().add(*body, editor.tools().styleForImage());
    editor.note(QStringLiteral("Placed the image from ") + description);
}

} // namespace

void EditorCommands::placeImageFromFile(EditorParts& editor) {
    std::optional<QString> path;
    if (editor.services().chooseFile) {
        path = editor.services().chooseFile();
    } else {
        // The system can name a pictures folder that does not exist, so the dialog then starts in
        // the home folder.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString chosen = QFileDialog::getOpenFileName(
            &editor.window(), QStringLiteral("Choose an image to place on the screenshot"),
            QDir(pictures).exists() ? pictures : QDir::homePath(),
            QStringLiteral("Images (%1)")
                .arg(PlacedImageReader::filePatterns(QImageReader::supportedImageFormats())
                         .join(QLatin1Char(' '))));
        if (!chosen.isEmpty()) path = chosen;
    }
    // A cancelled dialog leaves the path unset, and the command ends without a message.
    if (!path || path->isEmpty()) return;
    const auto image = PlacedImageReader::readFile(*path);
    if (!image) {
        editor.failure(image.error().message());
        return;
    }
    place(editor, *image, QFileInfo(*path).fileName());
}

void EditorCommands::placeImageFromClipboard(EditorParts& editor) {
    const QMimeData* data = editor.services().clipboardData
                                ? editor.services().clipboardData()
                                : QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const auto image = PlacedImageReader::readClipboard(data);
    if (!image) {
        editor.note(image.error().message());
        return;
    }
    place(editor, *image, QStringLiteral("the clipboard"));
}

} // namespace kp
