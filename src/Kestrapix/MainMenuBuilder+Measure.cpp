#include "Kestrapix/MainMenuBuilder.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPEditorUI/MeasurementController.h"

namespace kp::MainMenuBuilder {

MainMenuSection measureMenu() {
    using E = EditorWindowController;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    return {
        QStringLiteral("Measure"),
        {
            editorCommand(QStringLiteral("Copy Pixel Colour"), QKeySequence(Qt::Key_Tab),
                          [](E& e) { e.copyPixelColor(); }),
            editorCommand(QStringLiteral("Copy Text Colour"),
                          QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab)),
                          [](E& e) { e.copyTextColor(); }),
            editorCommand(QStringLiteral("Copy Average Colour"), QKeySequence(Qt::Key_C),
                          [](E& e) { e.copyAverageColor(); }),
            separator(),
            editorCommand(
                QStringLiteral("Auto-fit Selection"), QKeySequence(QKeyCombination(ctrlShift, Qt::Key_A)),
                [](E& e) { e.autoFitSelection(); },
                [](E& e) { return e.store().document().selection.has_value(); }),
            editorCommand(QStringLiteral("Show Sizes in Points"), QKeySequence(Qt::Key_P),
                          [](E& e) { e.toggleLogicalPoints(); }),
            separator(),
            editorCommand(QStringLiteral("Add Colour to Contrast Check"), QKeySequence(Qt::Key_X),
                          [](E& e) { e.compareContrast(); }),
            editorCommand(
                QStringLiteral("Clear Contrast Check"), {}, [](E& e) { e.clearContrast(); },
                [](E& e) { return e.measurement().comparison().has_value(); }),
            separator(),
            editorCommand(QStringLiteral("Recognise Text"),
                          QKeySequence(QKeyCombination(ctrlShift, Qt::Key_O)),
                          [](E& e) { e.recogniseText(); }),
            editorCommand(QStringLiteral("Recognise QR or Barcode"), {}, [](E& e) { e.recogniseCodes(); }),
            editorCommand(QStringLiteral("Cycle Blur Mode"), QKeySequence(Qt::Key_M),
                          [](E& e) { e.cycleConcealMode(); }),
        }};
}

} // namespace kp::MainMenuBuilder
