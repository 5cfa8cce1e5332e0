#pragma once

#include "KPAnnotations/Annotation.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kp {

// A document's annotations in drawing order: the first is drawn first (lowest), the last on top. The
// order is by z, then by the identifier's text form; the sort is stable. A value: each copy is
// independent.
class OrderedAnnotations {
public:
    OrderedAnnotations() = default;
    // The annotations sorted into drawing order, keeping their z.
    explicit OrderedAnnotations(std::vector<Annotation> annotations);
    // The list exactly as given, without sorting: what a decoded value holds until the next sort.
    [[nodiscard]] static OrderedAnnotations inStoredOrder(std::vector<Annotation> annotations);

    [[nodiscard]] const std::vector<Annotation>& all() const { return storage_; }
    [[nodiscard]] std::size_t count() const { return storage_.size(); }
    [[nodiscard]] bool isEmpty() const { return storage_.empty(); }
    // The first annotation with that identifier.
    [[nodiscard]] std::optional<Annotation> operator[](const AnnotationID& id) const;

    // Adds a copy with z one above the last annotation's (1 in an empty list), then sorts.
    void append(const Annotation& annotation);
    // Removes every annotation with that identifier; the others keep their order.
    void remove(const AnnotationID& id);
    // Replaces the first annotation with the same identifier as a whole, then sorts; nothing when absent.
    void update(const Annotation& annotation);
    // z one above the last annotation's, unless it already has the last annotation's z.
    void bringToFront(const AnnotationID& id);
    // z one below the first annotation's, even when it already is the first.
    void sendToBack(const AnnotationID& id);

    // The topmost annotation that the point hits and what it hit there.
    [[nodiscard]] std::optional<std::pair<Annotation, HitResult>> hitTest(ImagePoint p,
                                                                          ImagePx tolerance) const;
    // Six guides per annotation, in drawing order, skipping the excluded one.
    [[nodiscard]] std::vector<SnapCandidate> snapCandidates(std::optional<AnnotationID> excluding) const;
    // Rewrites each z as its position, keeping the order.
    void renormalise();
    // One more than the largest counter number, 1 without counters. At the integer limit it stays there
    // instead of overflowing.
    [[nodiscard]] std::int64_t nextCounterNumber() const;

    friend bool operator==(const OrderedAnnotations&, const OrderedAnnotations&) = default;

private:
    void sort();

    std::vector<Annotation> storage_;
};

// The identifier's text form that breaks ties in the drawing order and is written in the coded form:
// 32 upper-case hexadecimal digits grouped 8-4-4-4-12.
[[nodiscard]] QString idText(const AnnotationID& id);

} // namespace kp
