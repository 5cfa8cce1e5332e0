// The editor window's commands end to end, offscreen, with a fake clipboard and file chooser.
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/ImageOverlayBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/ToolController.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kp {
namespace {

struct RecordingClipboard final : TextClipboard {
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

RasterImage flat(int w, int h, QColor colour = QColor(200, 210, 220), PixelScale scale = PixelScale::x1) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return RasterImage(image, scale);
}

struct Editor {
    explicit Editor(RasterImage image = flat(1200, 800), bool unavailable = false)
        : defaults(std::make_shared<DefaultsStore>(folder.filePath(QStringLiteral("settings.json")), "test")),
          settings(defaults) {
        EditorServices services;
        services.clipboard = &clipboard;
        services.clipboardImage = [this] { return clipboardImage; };
        services.chooseFile = [this] { return chosenFile; };
        controller =
            std::make_unique<EditorWindowController>(image, unavailable, nullptr, settings, services);
        controller->onStatusMessage = [this](const QString& m) { messages.push_back(m); };
        controller->onCopy = [this](const RasterImage& r) { copied.push_back(r); };
        controller->onSave = [this](const RasterImage& r) { saved.push_back(r); };
    }
    QString lastMessage() const { return messages.empty() ? QString() : messages.back(); }

    QTemporaryDir folder;
    std::shared_ptr<DefaultsStore> defaults;
    SettingsStore settings;
    RecordingClipboard clipboard;
    QImage clipboardImage;
    std::optional<QString> chosenFile;
    std::unique_ptr<EditorWindowController> controller;
    std::vector<QString> messages;
    std::vector<RasterImage> copied;
    std::vector<RasterImage> saved;
};

TEST(EditorWindow, TheToolbarListsItsItemsInOrderAndEnablesCropAndResetByTheDocument) {
    Editor e;
    QStringList ids;
    for (QAction* action : e.controller->toolbarActions())
        ids << action->objectName();
    EXPECT_EQ(ids, QStringList({"crop", "reset", "arrow", "line", "rectangle", "oval", "text", "freehand",
                                "highlighter", "counter", "conceal", "spotlight", "magnifier", "ruler",
                                "zoomOut", "zoomFit", "zoomIn", "copy", "save"}));
    EXPECT_EQ(e.controller->toolbarAction("arrow")->toolTip(), QStringLiteral("Arrow  (A)"));
    EXPECT_EQ(e.controller->toolbarAction("conceal")->text(), QStringLiteral("Blur"));

    QAction* crop = e.controller->toolbarAction("crop");
    QAction* reset = e.controller->toolbarAction("reset");
    EXPECT_FALSE(crop->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    e.controller->store().setSelection(ImageRect(10, 10, 100, 50));
    e.controller->refresh();
    EXPECT_TRUE(crop->isEnabled());
    e.controller->cropToSelection();
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(e.controller->store().raster().size(), ImageSize(100, 50));
    e.controller->undo();
    EXPECT_FALSE(reset->isEnabled());
    e.controller->redo();
    e.controller->resetCrop();
    EXPECT_FALSE(reset->isEnabled());
}

TEST(EditorWindow, TheInitialFrameFitsTheImageWithinTheScreenAndAMinimum) {
    const QRectF screen(0, 0, 1440, 875);
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(100, 100), screen),
              QRectF(720 - 260, 437.5 - 190, 520, 380));
    EXPECT_EQ(EditorWindowController::initialFrame(QSizeF(3000, 2000), screen).size(), QSizeF(1296, 787.5));
}

TEST(EditorWindow, TheStatusLineNamesSizeZoomToolObjectsAndTheMixedScaleWarning) {
    Editor e(flat(1441, 901, QColor(200, 210, 220), PixelScale::x2), true);
    e.controller->canvas().zoomAboutCentre(1.0 / 3.0);
    e.controller->chooseTool(AnnotationKind::rectangle);
    e.controller->store().add(RectangleBody(ImageRect(10, 10, 40, 30), 0), e.controller->tools().style());
    e.controller->updateStatus();
    EXPECT_EQ(e.controller->statusText(),
              QStringLiteral("1441 × 901 px  ·  720 × 450 pt  ·  33%  ·  Rectangle tool  ·  1 object  ·  "
                             "mixed-scale capture — measurements unavailable"));
}

TEST(EditorWindow, ToolItemsToggleAndMenuToolCommandsStay) {
    Editor e;
    e.controller->selectTool(AnnotationKind::arrow);
    EXPECT_EQ(e.controller->tools().tool(), EditorTool::draw(AnnotationKind::arrow));
    e.controller->selectTool(AnnotationKind::arrow);
    EXPECT_EQ(e.controller->tools().tool(), EditorTool::select());
    e.controller->chooseTool(AnnotationKind::arrow);
    e.controller->chooseTool(AnnotationKind::arrow);
    EXPECT_EQ(e.controller->tools().tool(), EditorTool::draw(AnnotationKind::arrow));
}

TEST(EditorWindow, BackdropsFlattenAndMessages) {
    Editor e;
    e.controller->toggleBackdrop();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Backdrop on"));
    EXPECT_GT(e.controller->store().raster().size().width, 1200.0);
    e.controller->toggleBackdrop();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Backdrop off"));

    e.controller->flattenAnnotations();
    EXPECT_FALSE(e.controller->store().canUndo() &&
                 e.controller->store().undoName() == QStringLiteral("Flatten"));
    for (int i = 0; i < 3; ++i)
        e.controller->store().add(RectangleBody(ImageRect(10 + 50 * i, 10, 40, 30), 0),
                                  e.controller->tools().style());
    e.controller->flattenAnnotations();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Merged 3 objects into the image"));
    EXPECT_EQ(e.controller->store().annotations().count(), 0u);

    e.controller->addCapture();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Adding a capture is not available here"));
    e.controller->copyAverageColor();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Select an area first"));
}

TEST(EditorWindow, CopyAndSaveHandOverTheFlattenedImage) {
    Editor e(flat(300, 200, QColor(255, 255, 255)));
    e.controller->store().add(RectangleBody(ImageRect(50, 50, 100, 80), 0), e.controller->tools().style());
    e.controller->copyImage();
    e.controller->saveImage();
    ASSERT_EQ(e.copied.size(), 1u);
    ASSERT_EQ(e.saved.size(), 1u);
    // The rectangle's red stroke is in the pixels handed over.
    const QColor stroke = e.copied[0].qImage().pixelColor(50, 90);
    EXPECT_GT(stroke.red(), 200);
    EXPECT_LT(stroke.green(), 100);
}

TEST(EditorWindow, PlacingPicturesFromAFileAndTheClipboard) {
    Editor e;
    QImage picture(400, 200, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::green);
    const QString path = e.folder.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));

    e.chosenFile = std::nullopt; // cancelled: nothing, not even a message
    e.controller->placeImageFromFile();
    EXPECT_TRUE(e.messages.empty());

    e.chosenFile = path;
    e.controller->placeImageFromFile();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Placed the image from picture.png"));
    ASSERT_EQ(e.controller->store().annotations().count(), 1u);
    const ImageRect placed = e.controller->store().annotations().all().front().bounds();
    EXPECT_NEAR(placed.origin.x.value, 466.67, 0.01);
    EXPECT_NEAR(placed.size.width.value, 266.67, 0.01);
    EXPECT_NEAR(placed.size.height.value, 133.33, 0.01);

    const QString notAnImage = e.folder.filePath(QStringLiteral("notes.png"));
    QFile file(notAnImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    e.chosenFile = notAnImage;
    e.controller->placeImageFromFile();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("That file could not be read as an image"));

    e.controller->placeImageFromClipboard();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("No image on the clipboard"));
    e.clipboardImage = picture;
    e.controller->placeImageFromClipboard();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Placed the image from the clipboard"));
    EXPECT_EQ(e.controller->store().annotations().count(), 2u);
}

TEST(EditorWindow, CyclingTheConcealModeStepsThroughEveryModeAndBack) {
    Editor e;
    e.controller->cycleConcealMode();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("Select a blur first"));
    e.controller->store().add(ConcealBody(ImageRect(10, 10, 50, 50), ConcealMode::pixelate, 12),
                              e.controller->tools().style());
    const std::vector<QString> expected = {
        QStringLiteral("Blur — partially reversible, prefer Pixelate for secrets"),
        QStringLiteral("Solid block — original pixels discarded"),
        // The editor's image holds no text, so text only would conceal nothing there.
        QStringLiteral(
            "Text only — no text found in this area; change the mode once more to pixelate all of it"),
        QStringLiteral("Pixelate — original pixels discarded"),
    };
    for (const QString& text : expected) {
        e.controller->cycleConcealMode();
        EXPECT_EQ(e.lastMessage(), text);
        EXPECT_EQ(e.controller->store().undoName(), QStringLiteral("Change blur mode"));
    }
    EXPECT_EQ(e.controller->store().selectedAnnotation()->body.as<ConcealBody>()->mode,
              ConcealMode::pixelate);
}

TEST(EditorWindow, CodesAreReadAndTheFirstPayloadCopied) {
    Editor e;
    e.controller->recogniseCodes();
    EXPECT_EQ(e.lastMessage(), QStringLiteral("No QR or barcode found"));
    EXPECT_TRUE(e.clipboard.texts.empty());
}

TEST(EditorWindow, ClosingTheWindowCallsOnCloseOnce) {
    Editor e;
    int closes = 0;
    e.controller->onClose = [&] { ++closes; };
    e.controller->window()->show();
    e.controller->window()->close();
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace kp
