/*
 * Keeps annotations in one vector whose order is the drawing order, and answers lookups, hits and
 * counter numbers from it. Operations that may change a z end in sort(), which lets append and the
 * two restacking methods read the highest and lowest z from the ends of the vector. Hit testing
 * walks the same vector backwards, so what is drawn last is hit first.
 */
#include "KPAnnotations/OrderedAnnotations.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kp {

QString idText(const AnnotationID& id) {
    return id.raw.toString(QUuid::WithoutBraces).toUpper();
}

OrderedAnnotations::OrderedAnnotations(std::vector<Annotation> annotations)
    : storage_(std::move(annotations)) {
    sort();
}

// Fills storage_ directly, bypassing the sorting constructor. Until a later append or update
// sorts, the ends of the list need not hold the extreme z values.
OrderedAnnotations OrderedAnnotations::inStoredOrder(std::vector<Annotation> annotations) {
    OrderedAnnotations list;
    list.storage_ = std::move(annotations);
    return list;
}

void OrderedAnnotations::sort() {
    // Each identifier's text once, not once per comparison.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(storage_.size());
    for (std::size_t i = 0; i < storage_.size(); ++i)
        keys.emplace_back(idText(storage_[i].id), i);
    // Stability matters for entries with equal z and equal identifier, which keep their given
    // order.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const double za = storage_[a.second].z.value, zb = storage_[b.second].z.value;
        // A NaN z sorts after every number, so that the order stays a strict weak one.
        if (std::isnan(za) || std::isnan(zb)) {
            // With exactly one NaN, a goes first when b is the NaN; two NaNs fall through to the
            // identifier.
            if (std::isnan(za) != std::isnan(zb)) return std::isnan(zb);
        } else if (za != zb) {
            return za < zb;
        }
        return a.first < b.first;
    });
    std::vector<Annotation> sorted;
    sorted.reserve(storage_.size());
    // Moving starts after sorting because the comparison reads z from storage_. An index occurs
    // once in keys, so no element is moved twice.
    for (const auto& key : keys)
        sorted.push_back(std::move(storage_[key.second]));
    storage_ = std::move(sorted);
}

std::optional<Annotation> OrderedAnnotations::operator[](const AnnotationID& id) const {
    const auto it = std::ranges::find(storage_, id, &Annotation::id);
    if (it == storage_.end()) return std::nullopt;
    return *it;
}

void OrderedAnnotations::append(const Annotation& annotation) {
    Annotation copy = annotation;
    copy.z = ZIndex{storage_.empty() ? 1.0 : storage_.back().z.value + 1};
    storage_.push_back(std::move(copy));
    sort();
}

void OrderedAnnotations::remove(const AnnotationID& id) {
    // Erasing preserves the order of the rest, so no sort is needed.
    std::erase_if(storage_, [&](const Annotation& a) { return a.id == id; });
}

void OrderedAnnotations::update(const Annotation& annotation) {
    const auto it = std::ranges::find(storage_, annotation.id, &Annotation::id);
    if (it == storage_.end()) return;
    *it = annotation;
    // The replacement may carry a different z, so its place has to be found again.
    sort();
}

void OrderedAnnotations::bringToFront(const AnnotationID& id) {
    // This is a copy; the stored element changes when update writes it back.
    auto annotation = (*this)[id];
    if (!annotation) return;
    const ZIndex top = storage_.back().z;
    // Stops repeated calls from raising z further.
    if (annotation->z == top) return;
    annotation->z = ZIndex{top.value + 1};
    update(*annotation);
}

void OrderedAnnotations::sendToBack(const AnnotationID& id) {
    auto annotation = (*this)[id];
    if (!annotation) return;
    // The successful lookup proves the list is not empty, so front() is valid. A lowest z of 0
    // gives -1, and negative values sort normally.
    annotation->z = ZIndex{storage_.front().z.value - 1};
    update(*annotation);
}

std::optional<std::pair<Annotation, HitResult>> OrderedAnnotations::hitTest(ImagePoint p,
                                                                            ImagePx tolerance) const {
    for (auto it = storage_.rbegin(); it != storage_.rend(); ++it) {
        if (const auto hit = it->hitTest(p, tolerance)) return std::pair{*it, *hit};
    }
    return std::nullopt;
}

std::vector<SnapCandidate> OrderedAnnotations::snapCandidates(std::optional<AnnotationID> excluding) const {
    std::vector<SnapCandidate> candidates;
    for (const Annotation& a : storage_) {
        if (excluding && a.id == *excluding) continue;
        const auto lines = a.body.snapCandidates(a.id);
        candidates.insert(candidates.end(), lines.begin(), lines.end());
    }
    return candidates;
}

// Values 2, 2 and 7.5 become 0, 1 and 2. They already ascend, so no sort follows.
void OrderedAnnotations::renormalise() {
    for (std::size_t i = 0; i < storage_.size(); ++i)
        storage_[i].z = ZIndex{static_cast<double>(i)};
}

std::int64_t OrderedAnnotations::nextCounterNumber() const {
    // Starting empty rather than at 0 lets negative numbers count: a largest of -3 gives -2.
    std::optional<std::int64_t> largest;
    for (const Annotation& a : storage_) {
        if (const auto* counter = a.body.as<CounterBody>())
            largest = std::max(largest.value_or(counter->number), counter->number);
    }
    if (!largest) return 1;
    // A decoded counter may already carry the largest number there is.
    if (*largest == std::numeric_limits<std::int64_t>::max()) return *largest;
    return *largest + 1;
}

} // namespace kp
