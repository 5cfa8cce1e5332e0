#pragma once

// The keyed coded form (JSON) of annotations: the ordered list, each annotation, its body of any kind
// and the values inside them. Records are objects with one key per field in field order; enumerations
// are their case names; the body union and handle roles are {"<case>": {"_0": payload}}. Reading takes
// every value as written and never re-sorts; it fails, producing nothing, on anything malformed.

#include "KPAnnotations/OrderedAnnotations.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kp {

class AnnotationDecodingError {
public:
    enum class Kind {
        dataCorrupted, // not JSON, an unknown text, an invalid identifier, a value out of range
        keyNotFound,   // a required key is missing
        typeMismatch,  // a value of the wrong JSON type, or a union without exactly one case key
    };

    AnnotationDecodingError(Kind kind, std::string codingPath, std::string description)
        : kind_(kind), codingPath_(std::move(codingPath)), description_(std::move(description)) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    // Where it failed, as keys and indices from the top: "storage[0].body".
    [[nodiscard]] const std::string& codingPath() const { return codingPath_; }
    // What failed there, e.g. "Invalid number of keys found, expected one.".
    [[nodiscard]] const std::string& description() const { return description_; }
    // The text shown to the user.
    [[nodiscard]] QString message() const;

    friend bool operator==(const AnnotationDecodingError&, const AnnotationDecodingError&) = default;

private:
    Kind kind_;
    std::string codingPath_;
    std::string description_;
};

namespace AnnotationCoding {

using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused while parsing; the coded form itself is at most eight deep.
inline constexpr int maximumDepth = 64;
// So are objects with more keys than this; the records of the coded form have at most six.
inline constexpr std::size_t maximumMembers = 1024;

// Decoding refuses geometry that drawing could not handle in reasonable time: a size or a radius beyond
// the side of the largest image the editor holds, a coordinate (of a point, or of the bounds a body
// makes of its values) more than twice that far from the origin, or a stroke width or font size above
// largestStyleLength (a pen takes widths below 32,768, and the highlighter draws six times the width).
inline constexpr double largestCanvasSide = 65535;
inline constexpr double largestCoordinate = 2 * largestCanvasSide;
inline constexpr double largestStyleLength = 4096;
// A wide pen costs time in proportion to the length it strokes, visible or not: the points of a freehand
// or highlighter stroke may lie no further apart, in all, than this (about 4 million pixels, far beyond
// any stroke drawn by hand).
inline constexpr double largestStrokeLength = 64 * largestCanvasSide;

[[nodiscard]] Json encode(const OrderedAnnotations& annotations);
[[nodiscard]] Json encode(const Annotation& annotation);
[[nodiscard]] Json encode(const AnyAnnotationBody& body);
[[nodiscard]] Json encode(const HandleRole& role);

[[nodiscard]] std::expected<OrderedAnnotations, AnnotationDecodingError>
decodeOrderedAnnotations(const Json& json);
[[nodiscard]] std::expected<Annotation, AnnotationDecodingError> decodeAnnotation(const Json& json);
[[nodiscard]] std::expected<AnyAnnotationBody, AnnotationDecodingError> decodeBody(const Json& json);
[[nodiscard]] std::expected<HandleRole, AnnotationDecodingError> decodeHandleRole(const Json& json);

// JSON text to a value in time linear in its length, refusing nesting deeper than maximumDepth and
// objects with more than maximumMembers keys; a syntax error, a number that overflows a double, too deep
// a nesting or too wide an object is a dataCorrupted error.
[[nodiscard]] std::expected<Json, AnnotationDecodingError> parse(std::string_view text);
// parse, then decodeOrderedAnnotations.
[[nodiscard]] std::expected<OrderedAnnotations, AnnotationDecodingError> decodeText(std::string_view text);

} // namespace AnnotationCoding
} // namespace kp
