#pragma once

// The keyed coded form (JSON) of annotations: the ordered list, each annotation, its body of any kind
// and the values inside them. Records are objects with one key per field in field order; enumerations
// are their case names; the body union and handle roles are {"<case>": {"_0": payload}}. Reading takes
// every value as written and never re-sorts; it fails, producing nothing, on anything malformed.

#include "KPAnnotations/OrderedAnnotations.h"

#include <QString>
#include <nlohmann/json.hpp>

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

[[nodiscard]] Json encode(const OrderedAnnotations& annotations);
[[nodiscard]] Json encode(const Annotation& annotation);
[[nodiscard]] Json encode(const AnyAnnotationBody& body);
[[nodiscard]] Json encode(const HandleRole& role);

[[nodiscard]] std::expected<OrderedAnnotations, AnnotationDecodingError>
decodeOrderedAnnotations(const Json& json);
[[nodiscard]] std::expected<Annotation, AnnotationDecodingError> decodeAnnotation(const Json& json);
[[nodiscard]] std::expected<AnyAnnotationBody, AnnotationDecodingError> decodeBody(const Json& json);
[[nodiscard]] std::expected<HandleRole, AnnotationDecodingError> decodeHandleRole(const Json& json);

// JSON text to a value, refusing nesting deeper than maximumDepth; a syntax error, a number that
// overflows a double or too deep a nesting is a dataCorrupted error.
[[nodiscard]] std::expected<Json, AnnotationDecodingError> parse(std::string_view text);
// parse, then decodeOrderedAnnotations.
[[nodiscard]] std::expected<OrderedAnnotations, AnnotationDecodingError> decodeText(std::string_view text);

} // namespace AnnotationCoding
} // namespace kp
