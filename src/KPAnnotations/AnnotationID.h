#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <functional>

namespace kp {

// The identity of one annotation. Its text form (QUuid::toString(WithoutBraces)) breaks ties in the
// drawing order, so it is kept as a UUID rather than a number.
struct AnnotationID {
    QUuid raw;

    AnnotationID() = default;
    explicit AnnotationID(const QUuid& uuid) : raw(uuid) {}

    friend bool operator==(const AnnotationID&, const AnnotationID&) = default;
};

} // namespace kp

template <> struct std::hash<kp::AnnotationID> {
    std::size_t operator()(const kp::AnnotationID& id) const noexcept { return qHash(id.raw); }
};
