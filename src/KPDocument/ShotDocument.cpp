/*
 * Builds the picture by replaying an ordered list of raster steps over the captured origin, which
 * is only read, and then laying the backdrop around the result. Steps can be compared cheaply,
 * which is what lets snapshots be compared too. The undo history keeps the state before and after
 * each change, so going back or forth means moving one entry between two lists and handing out the
 * matching side.
 */
#include "KPDocument/ShotDocument.h"

#include "KPDocument/Compositor.h"

#include <algorithm>

namespace kp {

std::string_view rawValue(AppendEdge edge) {
    return edge == AppendEdge::bottom ? "bottom" : "right";
}

// The inverse of rawValue(); the match is exact, so "Bottom" gives nothing.
std::optional<AppendEdge> appendEdge(std::string_view raw) {
    if (raw == "bottom") return AppendEdge::bottom;
    if (raw == "right") return AppendEdge::right;
    return std::nullopt;
}

bool sameBitmap(const RasterImage& a, const RasterImage& b) {
    // Copies of a QImage share this key until one of them is modified; the same picture loaded
    // twice gets two keys and counts as different.
    return a.qImage().cacheKey() == b.qImage().cacheKey();
}

bool operator==(const RasterOp& a, const RasterOp& b) {
    // Must come first: std::get below throws when b holds another kind of step than a.
    if (a.value_.index() != b.value_.index()) return false;
    return std::visit(
        [&b]<class Op>(const Op& x) {
            const Op& y = std::get<Op>(b.value_);
            if constexpr (std::is_same_v<Op, RasterOp::Crop>) {
                // Compared exactly, without a tolerance, so a rectangle that is off by a rounding
                // error is another step.
                return x.rect.origin.x.value == y.rect.origin.x.value &&
                       x.rect.origin.y.value == y.rect.origin.y.value &&
                       x.rect.size.width.value == y.rect.size.width.value &&
                       x.rect.size.height.value == y.rect.size.height.value;
            } else if constexpr (std::is_same_v<Op, RasterOp::Resize>) {
                return x.size.width.value == y.size.width.value && x.size.height.value == y.size.height.value;
            } else if constexpr (std::is_same_v<Op, RasterOp::Append>) {
                return x.edge == y.edge && sameBitmap(x.image, y.image);
            } else if constexpr (std::is_same_v<Op, RasterOp::Flatten>) {
                return sameBitmap(x.image, y.image);
            } else {
                // The remaining step carries no data, so being of the same kind is enough.
                return true;
            }
        },
        a.value_);
}

std::optional<RasterImage> RasterOp::applied(const RasterImage& current) const {
    return std::visit(
        [&current]<class Op>(const Op& op) -> std::optional<RasterImage> {
            if constexpr (std::is_same_v<Op, Crop>) {
                return current.cropped(op.rect);
            } else if constexpr (std::is_same_v<Op, Resize>) {
                return current.resized(op.size, Interpolation::high);
            } else if constexpr (std::is_same_v<Op, Append>) {
                return Compositor::append(op.image, current, op.edge);
            } else if constexpr (std::is_same_v<Op, Flatten>) {
                // The current image is ignored, so nothing of the steps before a flatten shows in
                // the result.
                return op.image;
            } else {
                return current.downscaledTo1x();
            }
        },
        value_);
}

RasterImage ShotDocument::rasterOnly() const {
    RasterImage current = origin;
    // Each step works on the result of the one before: a crop's rectangle counts in pixels of that
    // intermediate image, not of the origin, so the order matters.
    for (const RasterOp& op : rasterOps) {
        if (auto next = op.applied(current)) current = std::move(*next);
    }
    return current;
}

RasterImage ShotDocument::render() const {
    RasterImage replayed = rasterOnly();
    return backdrop ? backdrop->apply(replayed) : replayed;
}

bool ShotDocument::isCropped() const {
    // Looks only at the list, so a crop still counts after a later flatten has replaced its
    // result.
    return std::ranges::any_of(rasterOps,
                               [](const RasterOp& op) { return op.as<RasterOp::Crop>() != nullptr; });
}

void UndoStack::push(const QString& name, DocumentSnapshot before, DocumentSnapshot after, ChangeKind kind) {
    if (before == after) return;
    undoStack.push_back({kind, name, std::move(before), std::move(after)});
    // The undone entries start from a state that this change has just left, so they could no
    // longer be replayed after it.
    redoStack.clear();
    if (undoStack.size() > limit) {
        // With a limit of 50, the 51st entry erases exactly one, the oldest at the front.
        undoStack.erase(undoStack.begin(), undoStack.begin() + std::ptrdiff_t(undoStack.size() - limit));
    }
}

std::optional<DocumentSnapshot> UndoStack::undo() {
    if (undoStack.empty()) return std::nullopt;
    redoStack.push_back(std::move(undoStack.back()));
    undoStack.pop_back();
    // Read from its new place, since the entry was moved out of the undo list.
    return redoStack.back().before;
}

std::optional<DocumentSnapshot> UndoStack::redo() {
    if (redoStack.empty()) return std::nullopt;
    undoStack.push_back(std::move(redoStack.back()));
    redoStack.pop_back();
    return undoStack.back().after;
}

bool UndoStack::withdraw(ChangeKind kind, const DocumentSnapshot& before) {
    // The empty test has to stand first, as back() on an empty vector is undefined.
    if (undoStack.empty() || undoStack.back().kind != kind || undoStack.back().before != before) return false;
    undoStack.pop_back();
    return true;
}

void UndoStack::clear() {
    undoStack.clear();
    redoStack.clear();
}

std::optional<QString> UndoStack::undoName() const {
    if (undoStack.empty()) return std::nullopt;
    return undoStack.back().name;
}

std::optional<QString> UndoStack::redoName() const {
    if (redoStack.empty()) return std::nullopt;
    return redoStack.back().name;
}

} // namespace kp
