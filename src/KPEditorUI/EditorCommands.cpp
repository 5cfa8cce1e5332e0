/*
 * Holds the editor's commands as one table and the toolbar's order as another. Each command joins
 * an identifier, title and keys to functions that are handed the EditorParts when they are called,
 * so the tables hold no editor and are built once, on first use. available asks the command's own
 * condition, and enabled adds what an open text field takes away; calling run checks neither.
 * commandFor and toolbar both read the table that all returns, and a toolbar entry names its
 * command by identifier.
 */
#include "KPEditorUI/EditorCommands.h"

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/EditorIcons.h"
#include "KPEditorUI/EditorParts.h"
#include "KPEditorUI/EditorRefresh.h"
#include "KPEditorUI/MeasurementController.h"
#include "KPEditorUI/ToolController.h"
#include "KPMeasure/ElementFitter.h"

#include <algorithm>

namespace kp {
namespace {

using E = EditorParts;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

QKeySequence combo(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeySequence(QKeyCombination(modifiers, k));
}

// A key the in-place text field types or edits with: no Ctrl, Alt or Meta (Shift makes capitals).
bool isTypingKey(const QKeySequence& sequence) {
    // Without a key there is nothing for the field to take, so such a command stays usable while
    // text is typed.
    if (sequence.isEmpty()) return false;
    const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Fills in what the commands share; label, icon, tool, click and current title are left for
// onToolbar, toolCommand or makeCommands to set where they are needed. A command made without a
// can has no condition, and available then asks only for run.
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

// This only gives the command a label and an icon; toolbar decides whether it gets a place there.
EditorCommand onToolbar(EditorCommand c, const QString& label, const char* icon) {
    c.label = label;
    c.icon = icon;
    return c;
}

// The tools are the kinds' own: label, letter and icon. The menu's title may be longer ("Blur / Conceal").
EditorCommand toolCommand(std::string_view id, AnnotationKind kind, const QString& title) {
    // The kind's letter becomes the key, so it must not be one that makeCommands gives to another
    // command without a modifier: V, I, P, X or C.
    const std::string_view letter = shortcut(kind);
    EditorCommand c = command(id, title, {QKeySequence(text(letter).toUpper())},
                              [kind](E& e) { e.tools().setTool(EditorTool::draw(kind)); });
    c.label = text(label(kind));
    c.icon = toolIconName(kind);
    // The toolbar's item toggles back to select.
    c.click = [kind](E& e) {
        ToolController& tools = e.tools();
        tools.setTool(tools.tool() == EditorTool::draw(kind) ? EditorTool::select() : EditorTool::draw(kind));
    };
    c.tool = kind;
    return c;
}

using EditorCommands::placeImageFromClipboard;
using EditorCommands::placeImageFromFile;
using EditorCommands::recogniseCodes;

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

// ---- the commands' bodies -----------------------------------------------------------------------------

void setBackdrop(E& e, const std::optional<Backdrop>& backdrop, const QString& text) {
    e.store().setBackdrop(backdrop);
    e.note(text);
}

void toggleBackdrop(E& e) {
    // Any backdrop counts as on, so a plain or dark one is switched off too; switching on again
    // gives the gradient, not the one before.
    const bool on = !e.store().document().backdrop;
    setBackdrop(e, on ? std::optional<Backdrop>(EditorCommands::gradientBackdrop()) : std::nullopt,
                on ? QStringLiteral("Backdrop on") : QStringLiteral("Backdrop off"));
}

void addCapture(E& e) {
    // This only emits the request; nothing is added to the document here. The command has no
    // condition of its own, so when the request is not answered the note says why nothing happens.
    if (e.isAnswered(E::Request::capture))
        emit e.captureRequested();
    else
        e.note(QStringLiteral("Adding a capture is not available here"));
}

void copied(E& e, const std::optional<QString>& text) {
    if (text) e.note(QStringLiteral("Copied ") + *text);
}

void copyAverageColor(E& e) {
    const auto text = e.measurement().pickAverageColor();
    e.note(text ? QStringLiteral("Copied average ") + *text : QStringLiteral("Select an area first"));
}

void autoFitSelection(E& e) {
    const std::optional<PixelBuffer> pixels = e.measurement().pixels();
    const std::optional<ImageRect>& selection = e.store().document().selection;
    // The new area is worked out in full from the old one before setSelection replaces what the
    // reference points to. Without pixels or a selection nothing changes.
    if (pixels && selection)
        e.store().setSelection(ElementFitter::fit(*selection, *pixels, CanvasView::edgeThreshold));
}

void compareContrast(E& e) {
    // The result stays in the status line for as long as the pair does: a note would say it twice.
    (void)e.measurement().captureForComparison();
    e.refresh().markStale({EditorRefresh::View::status});
}

void flattenAnnotations(E& e) {
    // Counted before flatten, since the note afterwards tells how many objects went into the
    // image. If no flattened image can be had, the document is left as it was.
    const std::size_t count = e.store().annotations().count();
    if (count == 0) return;
    const std::optional<RasterImage> image = e.flattened();
    if (!image) return;
    e.store().flatten(*image);
    e.note(count == 1 ? QStringLiteral("Merged 1 object into the image")
                      : QStringLiteral("Merged %1 objects into the image").arg(count));
}

void copyImage(E& e) {
    // Asked first so that the image is not flattened for a request that goes unanswered;
    // makeCommands uses the same test as the command's condition.
    if (!e.isAnswered(E::Request::copy)) return;
    if (const auto image = e.flattened()) emit e.copyRequested(*image);
}

void saveImage(E& e) {
    if (!e.isAnswered(E::Request::save)) return;
    if (const auto image = e.flattened()) emit e.saveRequested(*image);
}

void cycleConcealMode(E& e) {
    const auto& modes = allCases<ConcealMode>;
    // The selected concealment's mode counts before the tool's, and setConcealMode then changes
    // both. The remainder wraps the end to the start: with four modes, index 3 goes to 4 % 4 = 0.
    const ConcealMode current = EditorCommands::concealMode(e);
    std::size_t index = 0;
    while (index < modes.size() && modes[index] != current)
        ++index;
    EditorCommands::setConcealMode(e, modes[(index + 1) % modes.size()]);
}

void zoomBy(E& e, bool in) {
    e.canvas().zoomAboutCentre(e.canvas().canvasTransform().nextZoomStop(in));
}

bool canZoom(E& e, bool in) {
    const CanvasTransform t = e.canvas().canvasTransform();
    // When nextZoomStop has nothing further in the direction asked, the comparison fails and the
    // command is unavailable.
    return in ? t.nextZoomStop(true) > t.zoom() : t.nextZoomStop(false) < t.zoom();
}

// The identifiers are what commandFor and toolbar look up, so renaming one that toolbar lists
// means renaming it there as well. The order of this list does not set the order on the toolbar.
std::vector<EditorCommand> makeCommands() {
    std::vector<EditorCommand> list;
    // File.
    list.push_back(onToolbar(command("copyImage", QStringLiteral("Copy Image"), {combo(Qt::Key_C, ctrl)},
                                     copyImage, [](E& e) { return e.isAnswered(E::Request::copy); }),
                             QStringLiteral("Copy"), "edit-copy"));
    list.push_back(onToolbar(command("saveImage", QStringLiteral("Save Image"), {combo(Qt::Key_S, ctrl)},
                                     saveImage, [](E& e) { return e.isAnswered(E::Request::save); }),
                             QStringLiteral("Save"), "document-save"));
    // Edit.
    list.push_back(command(
        "undo", QStringLiteral("Undo"), {combo(Qt::Key_Z, ctrl)}, [](E& e) { e.store().undo(); },
        [](E& e) { return e.store().canUndo(); }));
    // back() is the entry just pushed, so this line has to stay directly after it. The title
    // depends on the editor's history, which is why it is a function beside the fixed one.
    list.back().currentTitle = [](E& e) { return named(QStringLiteral("Undo"), e.store().undoName()); };
    list.push_back(command(
        "redo", QStringLiteral("Redo"), {combo(Qt::Key_Z, ctrlShift)}, [](E& e) { e.store().redo(); },
        [](E& e) { return e.store().canRedo(); }));
    list.back().currentTitle = [](E& e) { return named(QStringLiteral("Redo"), e.store().redoName()); };
    list.push_back(
        onToolbar(command(
                      "cropToSelection", QStringLiteral("Crop to Selection"), {combo(Qt::Key_K, ctrl)},
                      [](E& e) { e.store().cropToSelection(); }, hasSelection),
                  QStringLiteral("Crop"), "transform-crop"));
    list.push_back(
        onToolbar(command(
                      "resetCrop", QStringLiteral("Reset Crop"), {}, [](E& e) { e.store().resetCrop(); },
                      [](E& e) { return e.store().document().isCropped(); }),
                  QStringLiteral("Reset Crop"), "edit-reset"));
    // Draw.
    list.push_back(command("toolSelect", QStringLiteral("Select"), {combo(Qt::Key_V)},
                           [](E& e) { e.tools().setTool(EditorTool::select()); }));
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
    // Only run is replaced. click keeps toolCommand's toggle, so the toolbar's button goes back to
    // select when the tool is on, while the key goes on to the next mode.
    conceal.run = [](E& e) {
        if (e.tools().tool() == EditorTool::draw(AnnotationKind::conceal))
            cycleConcealMode(e);
        else
            e.tools().setTool(EditorTool::draw(AnnotationKind::conceal));
    };
    list.push_back(std::move(conceal));
    list.push_back(toolCommand("toolCounter", AnnotationKind::counter, QStringLiteral("Counter")));
    list.push_back(toolCommand("toolSpotlight", AnnotationKind::spotlight, QStringLiteral("Spotlight")));
    list.push_back(toolCommand("toolMagnifier", AnnotationKind::magnifier, QStringLiteral("Magnifier")));
    list.push_back(toolCommand("toolRuler", AnnotationKind::ruler, QStringLiteral("Ruler")));
    list.push_back(command(
        "duplicateAnnotation", QStringLiteral("Duplicate"), {combo(Qt::Key_D, ctrl)},
        [](E& e) { e.store().duplicateSelectedAnnotation(); }, hasSelectedAnnotation));
    // Backspace without a modifier counts as a typing key, so the command is off while a text is
    // edited and cannot delete the annotation then.
    list.push_back(command(
        "deleteAnnotation", QStringLiteral("Delete Annotation"), {combo(Qt::Key_Backspace)},
        [](E& e) { e.store().deleteSelectedAnnotation(); }, hasSelectedAnnotation));
    list.push_back(command("flattenAnnotations", QStringLiteral("Flatten Annotations"),
                           {combo(Qt::Key_E, ctrl)}, flattenAnnotations,
                           [](E& e) { return e.store().annotations().count() > 0; }));
    list.push_back(command("placeImageFromFile", QStringLiteral("Place Image\u2026"), {combo(Qt::Key_I)},
                           placeImageFromFile));
    list.push_back(command("placeImageFromClipboard", QStringLiteral("Place Image from Clipboard"),
                           {combo(Qt::Key_I, Qt::ShiftModifier)}, placeImageFromClipboard));
    // Ctrl+K is Crop to Selection's: without a selection it does nothing rather than add a backdrop.
    list.push_back(command("toggleBackdrop", QStringLiteral("Backdrop"), {}, toggleBackdrop));
    list.push_back(command("backdropGradient", QStringLiteral("Gradient"), {}, [](E& e) {
        setBackdrop(e, EditorCommands::gradientBackdrop(), QStringLiteral("Gradient backdrop"));
    }));
    list.push_back(command("backdropPlain", QStringLiteral("Light"), {},
                           [](E& e) { setBackdrop(e, Backdrop::plain, QStringLiteral("Light backdrop")); }));
    list.push_back(command("backdropDark", QStringLiteral("Dark"), {},
                           [](E& e) { setBackdrop(e, Backdrop::dark, QStringLiteral("Dark backdrop")); }));
    list.push_back(command("addCapture", QStringLiteral("Add Capture\u2026"), {combo(Qt::Key_K, ctrlShift)},
                           addCapture));
    // Measure.
    list.push_back(command("copyPixelColor", QStringLiteral("Copy Pixel Colour"), {combo(Qt::Key_Tab)},
                           [](E& e) { copied(e, e.measurement().pickPixelColor()); }));
    list.push_back(command("copyTextColor", QStringLiteral("Copy Text Colour"),
                           {combo(Qt::Key_Tab, Qt::ShiftModifier)},
                           [](E& e) { copied(e, e.measurement().pickTextColor()); }));
    list.push_back(command("copyAverageColor", QStringLiteral("Copy Average Colour"), {combo(Qt::Key_C)},
                           copyAverageColor));
    // The condition covers the selection only; missing pixels are found out by autoFitSelection,
    // which then does nothing.
    list.push_back(command("autoFitSelection", QStringLiteral("Auto-fit Selection"),
                           {combo(Qt::Key_A, ctrlShift)}, autoFitSelection, hasSelection));
    list.push_back(
        command("toggleLogicalPoints", QStringLiteral("Show Sizes in Points"), {combo(Qt::Key_P)}, [](E& e) {
            MeasurementController& m = e.measurement();
            m.setShowLogicalPoints(!m.showLogicalPoints());
        }));
    list.push_back(command("compareContrast", QStringLiteral("Add Colour to Contrast Check"),
                           {combo(Qt::Key_X)}, compareContrast));
    list.push_back(command(
        "clearContrast", QStringLiteral("Clear Contrast Check"), {},
        [](E& e) { e.measurement().setComparison(std::nullopt); },
        [](E& e) { return e.measurement().comparison().has_value(); }));
    list.push_back(command("recogniseText", QStringLiteral("Recognise Text"), {combo(Qt::Key_O, ctrlShift)},
                           EditorCommands::recogniseText));
    list.push_back(command("recogniseCodes", QStringLiteral("Recognise QR or Barcode"), {}, recogniseCodes));
    // "M" is the Magnifier's.
    list.push_back(command("cycleConcealMode", QStringLiteral("Cycle Blur Mode"), {}, cycleConcealMode));
    // Zoom. Ctrl+= zooms in as well: "+" needs Shift on most layouts.
    list.push_back(onToolbar(command(
                                 "zoomIn", QStringLiteral("Zoom In"),
                                 {combo(Qt::Key_Plus, ctrl), combo(Qt::Key_Equal, ctrl)},
                                 [](E& e) { zoomBy(e, true); }, [](E& e) { return canZoom(e, true); }),
                             QStringLiteral("Zoom In"), "zoom-in"));
    list.push_back(onToolbar(command(
                                 "zoomOut", QStringLiteral("Zoom Out"), {combo(Qt::Key_Minus, ctrl)},
                                 [](E& e) { zoomBy(e, false); }, [](E& e) { return canZoom(e, false); }),
                             QStringLiteral("Zoom Out"), "zoom-out"));
    list.push_back(onToolbar(command("zoomToFit", QStringLiteral("Zoom to Fit"), {combo(Qt::Key_1, ctrl)},
                                     [](E& e) { e.canvas().zoomToFit(); }),
                             QStringLiteral("Fit"), "zoom-fit-best"));
    // A zoom of 1.0 is one device pixel for each image pixel, so at a backing scale of 2 an image
    // pixel takes half a view point.
    list.push_back(command("zoomToActualSize", QStringLiteral("Actual Size (100%)"), {combo(Qt::Key_0, ctrl)},
                           [](E& e) { e.canvas().zoomAboutCentre(1.0); }));
    list.push_back(command(
        "zoomToSelection", QStringLiteral("Zoom to Selection"), {combo(Qt::Key_2, ctrl)},
        [](E& e) { e.canvas().zoomToSelection(); }, hasSelection));
    return list;
}

} // namespace

bool EditorCommand::available(EditorParts& editor) const {
    // A command without a run is never available; one without a condition is available whenever it
    // has a run.
    return run && (!can || can(editor));
}

bool EditorCommand::enabled(EditorParts& editor) const {
    // While a text is edited the whole command is refused, not only its key. V, for Select, has to
    // reach the field as a letter, and Ctrl+C is left to the field instead of copying the image;
    // Ctrl+S still works if the save request is answered.
    if (editor.isEditingText()) {
        if (isTypingKey(key())) return false;
        if (keys.contains(combo(Qt::Key_C, ctrl))) return false;
    }
    return available(editor);
}

QString EditorCommand::toolTip() const {
    // A command without keys shows its label alone; with one the tip reads, for example, Copy
    // (Ctrl+C), in the platform's own way of writing keys.
    if (keys.isEmpty()) return label;
    return label + QStringLiteral("  (") + key().toString(QKeySequence::NativeText) + u')';
}

namespace EditorCommands {

// Both the Backdrop switch and the Gradient command take their value from here, so they give the
// same backdrop.
Backdrop gradientBackdrop() {
    return Backdrop{0.08, 14, 28, 0.3, Backdrop::Gradient{{0.42, 0.62, 0.94, 1}, {0.24, 0.33, 0.71, 1}}};
}

// Not one of the table's commands, since it needs an image and an edge, which a run function is
// not given.
void append(EditorParts& editor, const RasterImage& image, AppendEdge edge) {
    editor.store().append(image, edge);
    editor.note(QStringLiteral("Added a capture"));
}

// Built on the first call and not changed afterwards, so the reference, and the pointers
// commandFor returns, stay valid while the program runs.
const std::vector<EditorCommand>& all() {
    static const std::vector<EditorCommand> commands = makeCommands();
    return commands;
}

// An identifier that is not in the table gives null, so the result has to be tested before use.
const EditorCommand* commandFor(std::string_view identifier) {
    const auto& commands = all();
    const auto it = std::ranges::find(commands, identifier, &EditorCommand::identifier);
    return it == commands.end() ? nullptr : &*it;
}

const std::vector<ToolbarEntry>& toolbar() {
    static const std::vector<ToolbarEntry> entries = [] {
        // An empty identifier marks an entry with no command behind it, as with fixed and
        // flexible.
        std::vector<ToolbarEntry> list{{"crop", "cropToSelection"}, {"reset", "resetCrop"}, {"fixed", ""}};
        // The tools come in toolbarTools' order, not the table's. They are matched by the tool
        // field, which only toolCommand sets, so Select, made by command, gets no entry.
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
