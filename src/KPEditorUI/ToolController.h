#pragma once

#include "KPAnnotations/AnnotationStyle.h"
#include "KPAnnotations/ConcealBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/EditorTool.h"
#include "KPEditorUI/SnapEngine.h"

#include <QObject>

#include <optional>
#include <variant>
#include <vector>

namespace kp {

// Turns presses, drags and releases on the canvas into changes of the document's annotations: a new
// annotation of the current tool's kind, or a move or resize of an existing one. Every change goes
// through the store: a creation is one entry, the steps of a gesture are previews, and the end of a
// move or resize records one entry. Coordinates are image pixels.
//
// Modifiers as the canvas receives them: Shift constrains (45-degree ends, square boxes), Alt
// duplicates the pressed annotation and moves the copy, Ctrl moves without snapping. Meta does nothing.
//
// Main thread only. Each tracked field has its own change signal; an equal write emits nothing.
class ToolController final : public QObject {
    Q_OBJECT

public:
    // The gesture in progress.
    struct Gesture {
        // The annotation was added at the press and the drag shapes it.
        struct Creating {
            AnnotationID id;
            friend bool operator==(const Creating&, const Creating&) = default;
        };
        // The annotation follows the pointer, keeping the press point's offset from its top-left.
        struct Moving {
            AnnotationID id;
            // The press point minus the top-left corner of the annotation's bounds at the press.
            ImageVector grabOffset;
            // The document when the press landed, before any copy was made.
            DocumentSnapshot before;
            // The pressed annotation when the moving one is its copy (an Alt press).
            std::optional<AnnotationID> duplicateOf;
            friend bool operator==(const Moving&, const Moving&) = default;
        };
        // One handle of the annotation follows the pointer.
        struct Resizing {
            AnnotationID id;
            HandleRole role;
            DocumentSnapshot before;
            friend bool operator==(const Resizing&, const Resizing&) = default;
        };
        struct None {
            friend bool operator==(None, None) = default;
        };
        using Value = std::variant<Creating, Moving, Resizing, None>;

        Value value = None{};

        template <class G> [[nodiscard]] const G* as() const { return std::get_if<G>(&value); }
        [[nodiscard]] bool isNone() const { return std::holds_alternative<None>(value); }
        // The annotation under the gesture, which the canvas draws apart and leaves out of snapping.
        [[nodiscard]] std::optional<AnnotationID> annotation() const;

        friend bool operator==(const Gesture&, const Gesture&) = default;
    };

    // What every annotation this controller creates is drawn with: palette red, 4-pixel solid strokes,
    // no fill, 28-pixel text, opaque. Nothing in the editor changes it.
    static constexpr AnnotationStyle defaultStyle{RGBAColor::red, 4.0,  StrokeDash::solid,
                                                  FillMode::none, 28.0, 1.0};
    // A finished creation narrower and lower than this is a click, not a shape, and is dropped.
    static constexpr double minimumShapeSide = 3;

    explicit ToolController(DocumentStore& store, QObject* parent = nullptr);
    ToolController(const ToolController&) = delete;
    ToolController& operator=(const ToolController&) = delete;

    [[nodiscard]] const Gesture& gesture() const { return gesture_; }
    // How the concealments drawn from now on hide what they cover; pixelate until the user picks another.
    [[nodiscard]] ConcealMode concealMode() const { return concealMode_; }
    void setConcealMode(ConcealMode mode) { concealMode_ = mode; }
    [[nodiscard]] EditorTool tool() const { return tool_; }
    void setTool(EditorTool tool);
    [[nodiscard]] const AnnotationStyle& style() const { return style_; }
    // What new annotations get: style() is measured at 1x, so on an image of a higher pixel scale it is
    // scaled to that image's pixels, and a shape looks the same size on screen as on a 1x capture.
    [[nodiscard]] AnnotationStyle styleForImage() const;
    [[nodiscard]] DocumentStore& store() const { return store_; }

    // A press at p. True when the tool took it: every drawing tool does; the selection tool does when it
    // hits an annotation or one of its handles (within `tolerance`, a fixed distance in view points
    // converted to image pixels). On false nothing was hit and the selected annotation is deselected.
    bool begin(ImagePoint p, ImagePx tolerance, Qt::KeyboardModifiers modifiers);
    // One pointer movement. `snap` is consulted, and its active lines updated, only while moving
    // without Ctrl; it may be null.
    void drag(ImagePoint p, Qt::KeyboardModifiers modifiers, SnapEngine* snap = nullptr);
    // Mouse-up: commits a move or resize as one entry, or finishes a creation.
    void end();
    // Escape: a creation is removed again; a move or resize puts the document back as it was at the
    // press, copy and all, and leaves the history as it was.
    void cancel();

signals:
    void gestureChanged();
    void toolChanged();

private:
    void setGesture(Gesture gesture);
    void startCreation(AnnotationKind kind, ImagePoint p);
    void finishCreation(const AnnotationID& id);
    [[nodiscard]] AnyAnnotationBody reshaped(const AnyAnnotationBody& body, ImagePoint p, bool constrain);
    // Removes the annotation through the store's named deletion.
    void deleteAnnotation(const AnnotationID& id);

    DocumentStore& store_;
    Gesture gesture_;
    EditorTool tool_ = EditorTool::select();
    AnnotationStyle style_ = defaultStyle;
    ConcealMode concealMode_ = ConcealMode::pixelate;
    // The pointer positions of the stroke being drawn, the press point first.
    std::vector<ImagePoint> freehandPoints_;
    ImagePoint creationAnchor_;
};

} // namespace kp
