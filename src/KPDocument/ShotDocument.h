#pragma once

#include "KPAnnotations/AnnotationID.h"
#include "KPAnnotations/OrderedAnnotations.h"
#include "KPDocument/Backdrop.h"
#include "KPGeometry/ImageRect.h"
#include "KPGeometry/ImageSize.h"
#include "KPImaging/RasterImage.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kp {

enum class AppendEdge { bottom, right };

[[nodiscard]] std::string_view rawValue(AppendEdge edge);
[[nodiscard]] std::optional<AppendEdge> appendEdge(std::string_view raw);

// One raster step replayed over the captured image. Images compare by identity of their bitmap
// (never by pixels, and without their pixel scale), so comparing step lists is cheap.
class RasterOp {
public:
    struct Crop {
        ImageRect rect;
    };
    struct Resize {
        ImageSize size;
    };
    struct Append {
        RasterImage image;
        AppendEdge edge;
    };
    // The payload replaces the current image, with its own pixel scale.
    struct Flatten {
        RasterImage image;
    };
    struct DownscaleToOneX {};
    using Value = std::variant<Crop, Resize, Append, Flatten, DownscaleToOneX>;

    template <class Op>
    requires std::is_constructible_v<Value, Op> RasterOp(Op op)
        : value_(std::move(op)) {} // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Value& value() const { return value_; }
    template <class Op> [[nodiscard]] const Op* as() const { return std::get_if<Op>(&value_); }

    // The step applied to the current image; none when it yields nothing (the replay then skips it).
    [[nodiscard]] std::optional<RasterImage> applied(const RasterImage& current) const;

    friend bool operator==(const RasterOp& a, const RasterOp& b);

private:
    Value value_;
};

// The same bitmap object, not equal pixels.
[[nodiscard]] bool sameBitmap(const RasterImage& a, const RasterImage& b);

// One capture being edited. A value: copies are independent and share the pixels.
struct ShotDocument {
    using Clock = std::chrono::system_clock;

    RasterImage origin; // as captured; never changes
    std::vector<RasterOp> rasterOps;
    OrderedAnnotations annotations;
    std::optional<Backdrop> backdrop;
    std::optional<AnnotationID> selectedAnnotation;
    // In pixels of the composed image, backdrop margin included.
    std::optional<ImageRect> selection;
    Clock::time_point capturedAt;
    // Pixel measurement is not offered, as for a capture spanning displays of different scales.
    bool measurementUnavailable = false;

    ShotDocument(RasterImage origin, Clock::time_point capturedAt, bool measurementUnavailable)
        : origin(std::move(origin)), capturedAt(capturedAt), measurementUnavailable(measurementUnavailable) {}

    // origin with every raster step replayed, without the backdrop.
    [[nodiscard]] RasterImage rasterOnly() const;
    // The replayed image on its backdrop, when one is set.
    [[nodiscard]] RasterImage render() const;
    [[nodiscard]] bool isCropped() const;
};

// What one undo entry restores. Besides the steps and the annotations it holds the backdrop: a
// backdrop change moves the annotations by its margin, so the two must come back together.
struct DocumentSnapshot {
    std::vector<RasterOp> rasterOps;
    OrderedAnnotations annotations;
    std::optional<Backdrop> backdrop;

    DocumentSnapshot() = default;
    explicit DocumentSnapshot(const ShotDocument& document)
        : rasterOps(document.rasterOps), annotations(document.annotations), backdrop(document.backdrop) {}

    friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

// What an undo entry did. Code that looks for an entry goes by its kind; the user reads its name.
enum class ChangeKind : std::uint8_t {
    edit, // any other change of an annotation, named by its caller ("Edit Text")
    crop,
    resetCrop,
    resize,
    downscale,
    addCapture,
    setBackdrop,
    add,
    move,
    resizeAnnotation,
    remove,
    duplicate,
    restyle,
    removeAll,
    flatten,
};

// The bounded history of named changes, oldest first.
struct UndoStack {
    struct Entry {
        ChangeKind kind = ChangeKind::edit;
        QString name;
        DocumentSnapshot before;
        DocumentSnapshot after;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::size_t limit = 50;
    std::vector<Entry> undoStack;
    std::vector<Entry> redoStack;

    // Records one change unless before equals after; empties the redo list and keeps the newest
    // limit entries.
    void push(const QString& name, DocumentSnapshot before, DocumentSnapshot after,
              ChangeKind kind = ChangeKind::edit);
    // The newest entry's before state, its entry moved to the redo list.
    std::optional<DocumentSnapshot> undo();
    // The newest redo entry's after state, its entry moved back to the undo list.
    std::optional<DocumentSnapshot> redo();
    // Takes the newest entry off the history, as if it had never been recorded, when it is of that kind
    // and starts from that state; the redo list is left alone.
    bool withdraw(ChangeKind kind, const DocumentSnapshot& before);
    void clear();

    [[nodiscard]] bool canUndo() const { return !undoStack.empty(); }
    [[nodiscard]] bool canRedo() const { return !redoStack.empty(); }
    [[nodiscard]] std::optional<QString> undoName() const;
    [[nodiscard]] std::optional<QString> redoName() const;

    friend bool operator==(const UndoStack&, const UndoStack&) = default;
};

} // namespace kp
