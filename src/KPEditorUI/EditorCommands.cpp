#include "KPEditorUI/EditorCommands.h"

#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorIcons.h"
#include "KPEditorUI/EditorWindowController.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/ToolController.h"

#include <algorithm>

namespace kp {
namespace {

using E = EditorWindowController;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

QKeySequence combo(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeySequence(QKeyCombination(modifiers, k));
}

// A key the in-place text field types or edits with: no Ctrl, Alt or Meta (Shift makes capitals).
bool isTypingKey(const QKeySequence& sequence) {
    if (sequence.isEmpty()) return false;
    const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

EditorCommand command(std::string_view id, const QString& title, QList<QKeySequence> keys,
                      std::function<void(E&)> run, std::function<bool(E&)> can = {}) {
    EditorCommand c;
    c.identifier = id;
    c.title = title;
    c.keys = std::move(keys);
    c.run = std::move(run);
    c.can = std::move(can);
    return c;
}

EditorCommand onToolbar(EditorCommand c, const QString& label, const char* icon) {
    c.label = label;
    c.icon = icon;
    return c;
}

// The tools are the kinds' own: label, letter and icon. The menu's title may be longer ("Blur / Conceal").
EditorCommand toolCommand(std::string_view id, AnnotationKind kind, const QString& title) {
    const std::string_view letter = shortcut(kind);
    EditorCommand c =
        command(id, title, {QKeySequence(text(letter).toUpper())}, [kind](E& e) { e.chooseTool(kind); });
    c.label = text(label(kind));
    c.icon = toolIconName(kind);
    c.click = [kind](E& e) { e.selectTool(kind); };
    c.tool = kind;
    return c;
}

// "Undo" alone, or with the name of the change it takes back.
QString named(const QString& verb, const std::optional<QString>& change) {
    return change && !change->isEmpty() ? verb + u' ' + *change : verb;
}

bool hasSelection(E& e) {
    return e.store().document().selection.has_value();
}

bool hasSelectedAnnotation(E& e) {
    return e.store().selectedAnnotation().has_value();
}

std::vector<EditorCommand> makeCommands() {
    std::vector<EditorCommand> list;
    // File.
    list.push_back(onToolbar(command(
                                 "copyImage", QStringLiteral("Copy Image"), {combo(Qt::Key_C, ctrl)},
                                 [](E& e) { e.copyImage(); }, [](E& e) { return bool(e.onCopy); }),
                             QStringLiteral("Copy"), "edit-copy"));
    list.push_back(onToolbar(command(
                                 "saveImage", QStringLiteral("Save Image"), {combo(Qt::Key_S, ctrl)},
                                 [](E& e) { e.saveImage(); }, [](E& e) { return bool(e.onSave); }),
                             QStringLiteral("Save"), "document-save"));
    // Edit.
    list.push_back(command(
        "undo", QStringLiteral("Undo"), {combo(Qt::Key_Z, ctrl)}, [](E& e) { e.undo(); },
        [](E& e) { return e.store().canUndo(); }));
    list.back().currentTitle = [](E& e) { return named(QStringLiteral("Undo"), e.store().undoName()); };
    list.push_back(command(
        "redo", QStringLiteral("Redo"), {combo(Qt::Key_Z, ctrlShift)}, [](E& e) { e.redo(); },
        [](E& e) { return e.store().canRedo(); }));
    list.back().currentTitle = [](E& e) { return named(QStringLiteral("Redo"), e.store().redoName()); };
    list.push_back(onToolbar(command(
                                 "cropToSelection", QStringLiteral("Crop to Selection"),
                                 {combo(Qt::Key_K, ctrl)}, [](E& e) { e.cropToSelection(); }, hasSelection),
                             QStringLiteral("Crop"), "transform-crop"));
    list.push_back(onToolbar(command(
                                 "resetCrop", QStringLiteral("Reset Crop"), {}, [](E& e) { e.resetCrop(); },
                                 [](E& e) { return e.store().document().isCropped(); }),
                             QStringLiteral("Reset Crop"), "edit-reset"));
    // Draw.
    list.push_back(
        command("toolSelect", QStringLiteral("Select"), {combo(Qt::Key_V)}, [](E& e) { e.toolSelect(); }));
    list.push_back(toolCommand("toolArrow", AnnotationKind::arrow, QStringLiteral("Arrow")));
    list.push_back(toolCommand("toolLine", AnnotationKind::line, QStringLiteral("Line")));
    list.push_back(toolCommand("toolRectangle", AnnotationKind::rectangle, QStringLiteral("Rectangle")));
    list.push_back(toolCommand("toolOval", AnnotationKind::oval, QStringLiteral("Oval")));
    list.push_back(toolCommand("toolText", AnnotationKind::text, QStringLiteral("Text")));
    list.push_back(toolCommand("toolFreehand", AnnotationKind::freehand, QStringLiteral("Freehand")));
    list.push_back(
        toolCommand("toolHighlighter", AnnotationKind::highlighter, QStringLiteral("Highlighter")));
    // Its key pressed again, with the tool already on, goes on to the next way of concealing.
    EditorCommand conceal =
        toolCommand("toolConceal", AnnotationKind::conceal, QStringLiteral("Blur / Conceal"));
    conceal.run = [](E& e) {
        if (e.tools().tool() == EditorTool::draw(AnnotationKind::conceal))
            e.cycleConcealMode();
        else
            e.chooseTool(AnnotationKind::conceal);
    };
    list.push_back(std::move(conceal));
    list.push_back(toolCommand("toolCounter", AnnotationKind::counter, QStringLiteral("Counter")));
    list.push_back(toolCommand("toolSpotlight", AnnotationKind::spotlight, QStringLiteral("Spotlight")));
    list.push_back(toolCommand("toolMagnifier", AnnotationKind::magnifier, QStringLiteral("Magnifier")));
    list.push_back(toolCommand("toolRuler", AnnotationKind::ruler, QStringLiteral("Ruler")));
    list.push_back(command(
        "duplicateAnnotation", QStringLiteral("Duplicate"), {combo(Qt::Key_D, ctrl)},
        [](E& e) { e.duplicateAnnotation(); }, hasSelectedAnnotation));
    list.push_back(command(
        "deleteAnnotation", QStringLiteral("Delete Annotation"), {combo(Qt::Key_Backspace)},
        [](E& e) { e.deleteAnnotation(); }, hasSelectedAnnotation));
    list.push_back(command(
        "flattenAnnotations", QStringLiteral("Flatten Annotations"), {combo(Qt::Key_E, ctrl)},
        [](E& e) { e.flattenAnnotations(); }, [](E& e) { return e.store().annotations().count() > 0; }));
    list.push_back(command("placeImageFromFile", QStringLiteral("Place Image\u2026"), {combo(Qt::Key_I)},
                           [](E& e) { e.placeImageFromFile(); }));
    list.push_back(command("placeImageFromClipboard", QStringLiteral("Place Image from Clipboard"),
                           {combo(Qt::Key_I, Qt::ShiftModifier)}, [](E& e) { e.placeImageFromClipboard(); }));
    // Ctrl+K is Crop to Selection's: without a selection it does nothing rather than add a backdrop.
    list.push_back(
        command("toggleBackdrop", QStringLiteral("Backdrop"), {}, [](E& e) { e.toggleBackdrop(); }));
    list.push_back(
        command("backdropGradient", QStringLiteral("Gradient"), {}, [](E& e) { e.backdropGradient(); }));
    list.push_back(command("backdropPlain", QStringLiteral("Light"), {}, [](E& e) { e.backdropPlain(); }));
    list.push_back(command("backdropDark", QStringLiteral("Dark"), {}, [](E& e) { e.backdropDark(); }));
    list.push_back(command("addCapture", QStringLiteral("Add Capture\u2026"), {combo(Qt::Key_K, ctrlShift)},
                           [](E& e) { e.addCapture(); }));
    // Measure.
    list.push_back(command("copyPixelColor", QStringLiteral("Copy Pixel Colour"), {combo(Qt::Key_Tab)},
                           [](E& e) { e.copyPixelColor(); }));
    list.push_back(command("copyTextColor", QStringLiteral("Copy Text Colour"),
                           {combo(Qt::Key_Tab, Qt::ShiftModifier)}, [](E& e) { e.copyTextColor(); }));
    list.push_back(command("copyAverageColor", QStringLiteral("Copy Average Colour"), {combo(Qt::Key_C)},
                           [](E& e) { e.copyAverageColor(); }));
    list.push_back(command(
        "autoFitSelection", QStringLiteral("Auto-fit Selection"), {combo(Qt::Key_A, ctrlShift)},
        [](E& e) { e.autoFitSelection(); }, hasSelection));
    list.push_back(command("toggleLogicalPoints", QStringLiteral("Show Sizes in Points"), {combo(Qt::Key_P)},
                           [](E& e) { e.toggleLogicalPoints(); }));
    list.push_back(command("compareContrast", QStringLiteral("Add Colour to Contrast Check"),
                           {combo(Qt::Key_X)}, [](E& e) { e.compareContrast(); }));
    list.push_back(command(
        "clearContrast", QStringLiteral("Clear Contrast Check"), {}, [](E& e) { e.clearContrast(); },
        [](E& e) { return e.measurement().comparison().has_value(); }));
    list.push_back(command("recogniseText", QStringLiteral("Recognise Text"), {combo(Qt::Key_O, ctrlShift)},
                           [](E& e) { e.recogniseText(); }));
    list.push_back(command("recogniseCodes", QStringLiteral("Recognise QR or Barcode"), {},
                           [](E& e) { e.recogniseCodes(); }));
    // "M" is the Magnifier's.
    list.push_back(command("cycleConcealMode", QStringLiteral("Cycle Blur Mode"), {},
                           [](E& e) { e.cycleConcealMode(); }));
    // Zoom. Ctrl+= zooms in as well: "+" needs Shift on most layouts.
    list.push_back(
        onToolbar(command(
                      "zoomIn", QStringLiteral("Zoom In"),
                      {combo(Qt::Key_Plus, ctrl), combo(Qt::Key_Equal, ctrl)}, [](E& e) { e.zoomIn(); },
                      [](E& e) {
                          const CanvasTransform t = e.canvas().canvasTransform();
                          return t.nextZoomStop(true) > t.zoom();
                      }),
                  QStringLiteral("Zoom In"), "zoom-in"));
    list.push_back(onToolbar(command(
                                 "zoomOut", QStringLiteral("Zoom Out"), {combo(Qt::Key_Minus, ctrl)},
                                 [](E& e) { e.zoomOut(); },
                                 [](E& e) {
                                     const CanvasTransform t = e.canvas().canvasTransform();
                                     return t.nextZoomStop(false) < t.zoom();
                                 }),
                             QStringLiteral("Zoom Out"), "zoom-out"));
    list.push_back(onToolbar(command("zoomToFit", QStringLiteral("Zoom to Fit"), {combo(Qt::Key_1, ctrl)},
                                     [](E& e) { e.zoomToFit(); }),
                             QStringLiteral("Fit"), "zoom-fit-best"));
    list.push_back(command("zoomToActualSize", QStringLiteral("Actual Size (100%)"), {combo(Qt::Key_0, ctrl)},
                           [](E& e) { e.zoomToActualSize(); }));
    list.push_back(command(
        "zoomToSelection", QStringLiteral("Zoom to Selection"), {combo(Qt::Key_2, ctrl)},
        [](E& e) { e.zoomToSelection(); }, hasSelection));
    return list;
}

} // namespace

bool EditorCommand::available(EditorWindowController& editor) const {
    return run && (!can || can(editor));
}

bool EditorCommand::enabled(EditorWindowController& editor) const {
    if (editor.isEditingText()) {
        if (isTypingKey(key())) return false;
        if (keys.contains(combo(Qt::Key_C, ctrl))) return false;
    }
    return available(editor);
}

QString EditorCommand::toolTip() const {
    if (keys.isEmpty()) return label;
    return label + QStringLiteral("  (") + key().toString(QKeySequence::NativeText) + u')';
}

namespace EditorCommands {

const std::vector<EditorCommand>& all() {
    static const std::vector<EditorCommand> commands = makeCommands();
    return commands;
}

const EditorCommand* find(std::string_view identifier) {
    const auto& commands = all();
    const auto it = std::ranges::find(commands, identifier, &EditorCommand::identifier);
    return it == commands.end() ? nullptr : &*it;
}

const std::vector<ToolbarEntry>& toolbar() {
    static const std::vector<ToolbarEntry> entries = [] {
        std::vector<ToolbarEntry> list{{"crop", "cropToSelection"}, {"reset", "resetCrop"}, {"fixed", ""}};
        for (AnnotationKind kind : toolbarTools) {
            for (const EditorCommand& c : all()) {
                if (c.tool == kind) list.push_back({rawValue(kind), c.identifier});
            }
        }
        list.insert(list.end(), {{"flexible", ""},
                                 {"zoomOut", "zoomOut"},
                                 {"zoomFit", "zoomToFit"},
                                 {"zoomIn", "zoomIn"},
                                 {"flexible", ""},
                                 {"copy", "copyImage"},
                                 {"save", "saveImage"}});
        return list;
    }();
    return entries;
}

} // namespace EditorCommands
} // namespace kp
