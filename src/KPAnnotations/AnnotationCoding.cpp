/*
 * Turns annotations into a JSON tree and back. Reading text starts at parse, which applies the
 * depth and member limits; a Decoder then walks the tree, checks type and range as it builds the
 * records, and tracks in path_ where it stands. The first violation throws a Failure, which
 * decodeWith catches and returns as an error value carrying that path. Writing goes through the
 * encode overloads, which check nothing and use the same keys as the Decoder, so a key renamed on
 * one side has to be renamed on the other.
 */
#include "KPAnnotations/AnnotationCoding.h"

#include "KPBase/BoundedJson.h"

#include <QByteArray>

#include <cmath>
#include <limits>
#include <string>

namespace kp {

// One fixed sentence for every error; the kind, path and description do not enter into it.
QString AnnotationDecodingError::message() const {
    return QStringLiteral(
        "The annotations couldn\u2019t be read because they aren\u2019t in the correct format.");
}

namespace AnnotationCoding {

namespace {

using Kind = AnnotationDecodingError::Kind;

// Unwinds a decode to its entry point, which turns it into the error value.
struct Failure {
    // Owns its strings, so it outlives the Decoder that unwinding destroys.
    AnnotationDecodingError error;
};

// "[3]", the coding path's step into an array element.
std::string indexKey(std::size_t i) {
    // The leading bracket matters: fail() recognises an index by it and puts no dot in front.
    std::string key = "[";
    key += std::to_string(i);
    key += "]";
    return key;
}

// Decodes one value tree, keeping the coding path for errors.
class Decoder {
public:
    // Enters key (or index) for the lifetime of the returned guard.
    class Scope {
    public:
        // Needs a named variable: a temporary would be destroyed at once and pop the step before
        // the value is decoded. Scopes close in reverse order of opening, so each destructor
        // removes the step its own constructor added, also when a Failure passes through.
        Scope(Decoder& d, std::string step) : d_(d) { d_.path_.push_back(std::move(step)); }
        ~Scope() { d_.path_.pop_back(); }
        // A copy would pop the path a second time and remove a step that belongs to an outer
        // scope.
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Decoder& d_;
    };

    // Joins the steps with dots, except before an index: storage, [3], body, arrow, _0, start, x
    // give "storage[3].body.arrow._0.start.x". The text is built before the throw because
    // unwinding runs the Scope destructors and empties path_. Being noreturn, it lets callers use
    // a value straight after a failed check without another branch.
    [[noreturn]] void fail(Kind kind, std::string description) const {
        std::string path;
        for (const std::string& step : path_) {
            if (!path.empty() && step.front() != '[') path += '.';
            path += step;
        }
        throw Failure{AnnotationDecodingError(kind, std::move(path), std::move(description))};
    }

    // Returns its argument so that the check can be chained in front of a lookup, as field() does.
    const Json& object(const Json& j) const {
        if (!j.is_object()) typeMismatch("an object", j);
        return j;
    }
    // The value under key of the object j.
    const Json& field(const Json& j, const char* key) const {
        // The key is not on the path yet, so a missing key is reported at the object that lacks it
        // and is named in the description instead. The reference returned points into the tree
        // being decoded.
        const auto it = object(j).find(key);
        if (it == j.end())
            fail(Kind::keyNotFound, std::string("No value associated with key \"") + key + "\".");
        return *it;
    }

    // Takes whole numbers as well as fractions. The finiteness test matters for the entry points
    // that accept a ready tree: JSON text cannot spell NaN or infinity, but a Json value built in
    // memory can hold them.
    double number(const Json& j) const {
        if (!j.is_number()) typeMismatch("a number", j);
        const double v = j.get<double>();
        if (!std::isfinite(v)) fail(Kind::dataCorrupted, "The number is not finite.");
        return v;
    }
    // The unsigned case comes first because is_number_integer() is also true for unsigned values,
    // and a direct conversion would wrap the large ones: 9223372036854775808 would come out
    // negative. A number stored as floating point, such as 3.0, is refused as a type mismatch even
    // though it is whole.
    std::int64_t integer(const Json& j) const {
        if (j.is_number_unsigned()) {
            if (j.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(Kind::dataCorrupted, "The number " + j.dump() + " does not fit in a 64-bit integer.");
            }
            return static_cast<std::int64_t>(j.get<std::uint64_t>());
        }
        if (!j.is_number_integer()) typeMismatch("an integer", j);
        return j.get<std::int64_t>();
    }
    bool boolean(const Json& j) const {
        if (!j.is_boolean()) typeMismatch("a boolean", j);
        return j.get<bool>();
    }
    // Gives a reference into the tree, not a copy, so it is valid for as long as the tree is.
    const std::string& string(const Json& j) const {
        if (!j.is_string()) typeMismatch("a string", j);
        return j.get_ref<const std::string&>();
    }
    // An unknown name counts as corrupted data and not as a type mismatch, since the value is a
    // string as expected.
    template <class E> E enumeration(const Json& j, const char* typeName) const {
        const std::string& text = string(j);
        if (const auto value = fromRawValue<E>(text)) return *value;
        fail(Kind::dataCorrupted,
             std::string("Cannot initialize ") + typeName + " from invalid string value " + text + ".");
    }

    // The member under key, decoded by f(decoder, member) inside the key's scope.
    template <class F> auto at(const Json& j, const char* key, F&& f) {
        // The lookup precedes the scope, so a missing key is reported on the parent and a bad
        // value under the key itself. The plain auto return type drops references: whatever f
        // returns reaches the caller as a value.
        const Json& member = field(j, key);
        Scope scope(*this, key);
        return f(member);
    }

    // Asks for a finite number and sets no range; values with a drawing limit go through
    // boundedAt.
    double numberAt(const Json& j, const char* key) {
        return at(j, key, [&](const Json& m) { return number(m); });
    }
    bool booleanAt(const Json& j, const char* key) {
        return at(j, key, [&](const Json& m) { return boolean(m); });
    }

    // A number that must stay within ±limit for drawing to handle it (see largestCanvasSide).
    double boundedAt(const Json& j, const char* key, double limit) {
        // The limit is inclusive and applies to the magnitude, so negative values pass down to
        // -limit. The comparison is negated so that anything not provably within the limit fails.
        return at(j, key, [&](const Json& m) {
            const double v = number(m);
            if (!(std::abs(v) <= limit))
                fail(Kind::dataCorrupted, "The value lies outside the drawable area.");
            return v;
        });
    }
    // Braces evaluate left to right, so when both coordinates are bad the error names x.
    ImagePoint point(const Json& j) {
        return {boundedAt(j, "x", largestCoordinate), boundedAt(j, "y", largestCoordinate)};
    }
    // Since the limit is on the magnitude, a negative width or height passes this check.
    ImageSize size(const Json& j) {
        return {boundedAt(j, "width", largestCanvasSide), boundedAt(j, "height", largestCanvasSide)};
    }
    ImageRect rect(const Json& j) {
        const ImagePoint origin = at(j, "origin", [&](const Json& m) { return point(m); });
        const ImageSize extent = at(j, "size", [&](const Json& m) { return size(m); });
        return ImageRect(origin, extent);
    }
    ImagePoint pointAt(const Json& j, const char* key) {
        return at(j, key, [&](const Json& m) { return point(m); });
    }
    ImageRect rectAt(const Json& j, const char* key) {
        return at(j, key, [&](const Json& m) { return rect(m); });
    }
    // Points that are each in range can still form an enormous stroke by running back and forth,
    // so the segment lengths are summed too: (0,0), (10,0), (10,5) give 10 + 5 = 15. An empty list
    // or a single point has length 0 and passes. The sum is tested after the loop, when the index
    // scopes have closed, so that error points at the array and not at an element.
    std::vector<ImagePoint> pointsAt(const Json& j, const char* key) {
        return at(j, key, [&](const Json& m) {
            if (!m.is_array()) typeMismatch("an array", m);
            std::vector<ImagePoint> points;
            points.reserve(m.size());
            double length = 0;
            for (std::size_t i = 0; i < m.size(); ++i) {
                Scope scope(*this, indexKey(i));
                points.push_back(point(m[i]));
                if (i > 0) length += points[i].distance(points[i - 1]).value;
            }
            if (!(length <= largestStrokeLength))
                fail(Kind::dataCorrupted, "The stroke is too long to draw.");
            return points;
        });
    }

    // The one case key of a union object, and the case's nested object. Keys that name no case are
    // ignored; none or several case keys fail.
    template <class Case, std::size_t N>
    std::pair<Case, const Json*> unionCase(const Json& j, const std::array<Case, N>& cases,
                                           std::string_view (*name)(Case)) {
        // Counts the keys that name a case: {"arrow": …, "note": …} counts 1 and yields arrow,
        // while {} counts 0 and {"arrow": …, "line": …} counts 2, and both fail. The pointer
        // returned leads into j. The nested value has not been checked to be an object; callers do
        // that through field() or object().
        object(j);
        std::optional<Case> found;
        const Json* payload = nullptr;
        int count = 0;
        for (Case c : cases) {
            const auto it = j.find(std::string(name(c)));
            if (it == j.end()) continue;
            ++count;
            found = c;
            payload = &*it;
        }
        if (count != 1) fail(Kind::typeMismatch, "Invalid number of keys found, expected one.");
        return {*found, payload};
    }

    AnnotationID id(const Json& j) {
        return at(j, "raw", [&](const Json& m) {
            const std::string& text = string(m);
            // The shape is checked first because QUuid::fromString also takes other spellings,
            // such as one in braces, and answers unreadable text with a null UUID instead of an
            // error.
            if (!isUuidText(text))
                fail(Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
            return AnnotationID(
                QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size()))));
        });
    }

    RGBAColor color(const Json& j) {
        return {numberAt(j, "r"), numberAt(j, "g"), numberAt(j, "b"), numberAt(j, "a")};
    }

    // Each field assigned here must be present: a missing key fails the decode, so a default of
    // AnnotationStyle does not quietly stand in for it. The bound on strokeWidth also limits
    // dirtyBounds, which by default grows the bounds by 2 × strokeWidth + 4, or 10 for a width of
    // 3.
    AnnotationStyle style(const Json& j) {
        AnnotationStyle s;
        s.color = at(j, "color", [&](const Json& m) { return color(m); });
        s.strokeWidth = boundedAt(j, "strokeWidth", largestStyleLength);
        s.dash = at(j, "dash", [&](const Json& m) { return enumeration<StrokeDash>(m, "StrokeDash"); });
        s.fill = at(j, "fill", [&](const Json& m) { return enumeration<FillMode>(m, "FillMode"); });
        s.fontSize = boundedAt(j, "fontSize", largestStyleLength);
        s.opacity = numberAt(j, "opacity");
        return s;
    }

    AnyAnnotationBody body(const Json& j);
    AnyAnnotationBody bodyCase(const Json& j);
    HandleRole handleRole(const Json& j);

    // Decodes in the order id, z, style, body, so with several faults the first in that order is
    // reported. Because numberAt refuses NaN, a decoded z can be compared; an annotation with a
    // NaN z would not even equal itself.
    Annotation annotation(const Json& j) {
        const AnnotationID identifier = at(j, "id", [&](const Json& m) { return id(m); });
        const ZIndex z{at(j, "z", [&](const Json& m) { return numberAt(m, "value"); })};
        const AnnotationStyle s = at(j, "style", [&](const Json& m) { return style(m); });
        AnyAnnotationBody b = at(j, "body", [&](const Json& m) { return body(m); });
        return Annotation(identifier, z, s, std::move(b));
    }

    // One bad element rejects the whole list, as the Failure unwinds past everything decoded so
    // far. An empty array is accepted.
    OrderedAnnotations ordered(const Json& j) {
        return at(j, "storage", [&](const Json& m) {
            if (!m.is_array()) typeMismatch("an array", m);
            std::vector<Annotation> list;
            list.reserve(m.size());
            for (std::size_t i = 0; i < m.size(); ++i) {
                Scope scope(*this, indexKey(i));
                list.push_back(annotation(m[i]));
            }
            return OrderedAnnotations::inStoredOrder(std::move(list));
        });
    }

private:
    // The found type is the JSON library's own name for it, as in "Expected to decode a number but
    // found string instead."
    [[noreturn]] void typeMismatch(const char* expected, const Json& found) const {
        fail(Kind::typeMismatch,
             std::string("Expected to decode ") + expected + " but found " + found.type_name() + " instead.");
    }

    // 32 hexadecimal digits (either case) grouped 8-4-4-4-12 with hyphens, nothing else.
    static bool isUuidText(const std::string& text) {
        // 32 digits and 4 hyphens make 36; any braces or surrounding spaces change the length or
        // break the pattern.
        if (text.size() != 36) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            // The cast is required: isxdigit has undefined behaviour for a negative char, which a
            // byte of non-ASCII text can be.
            if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        }
        return true;
    }

    // The steps from the root to the value now being decoded, changed through Scope alone. It is
    // empty at the root, so an error there has an empty path.
    std::vector<std::string> path_;
};

AnyAnnotationBody Decoder::body(const Json& j) {
    // The scopes of the case have closed again when this returns, so a failed extent check below
    // is reported at the body as a whole.
    AnyAnnotationBody decoded = bodyCase(j);
    // Each value may be in range while what the body makes of them is not (an arrow's bend reaches out
    // in proportion to its length).
    const ImageRect extent = decoded.bounds();
    for (const double edge :
         {extent.minX().value, extent.minY().value, extent.maxX().value, extent.maxY().value}) {
        // Negated so that a NaN edge is refused along with an infinite one.
        if (!(std::abs(edge) <= largestCoordinate))
            fail(Kind::dataCorrupted, "The annotation reaches outside the drawable area.");
    }
    return decoded;
}

// Reads {"arrow": {"_0": {…}}}: the case key selects the branch and "_0" holds the fields. Both
// are entered as scopes, so they appear in the path of an error in any field.
AnyAnnotationBody Decoder::bodyCase(const Json& j) {
    const auto [kind, nested] = unionCase(j, allCases<AnnotationKind>, &rawValue);
    Scope caseScope(*this, std::string(rawValue(kind)));
    const Json& r = field(*nested, "_0");
    Scope payloadScope(*this, "_0");
    object(r);
    switch (kind) {
    case AnnotationKind::arrow:
        // Arguments in parentheses have no fixed evaluation order, so which of two bad fields is
        // reported can vary. The path stays right regardless, as each call closes its scopes
        // before the next one starts.
        return ArrowBody(pointAt(r, "start"), pointAt(r, "end"), numberAt(r, "bend"),
                         booleanAt(r, "doubleHeaded"));
    case AnnotationKind::line:
        return LineBody(pointAt(r, "start"), pointAt(r, "end"));
    case AnnotationKind::rectangle:
        return RectangleBody(rectAt(r, "rect"), boundedAt(r, "cornerRadius", largestCanvasSide));
    case AnnotationKind::oval:
        return OvalBody(rectAt(r, "rect"));
    case AnnotationKind::text: {
        // at() returns by value, so this reference binds to a temporary copy of the string and
        // extends its life to the end of the case.
        const std::string& text =
            at(r, "text", [&](const Json& m) -> const std::string& { return string(m); });
        const ImagePoint origin = pointAt(r, "origin");
        // A target that is present and not null must be a complete point; a malformed one fails
        // instead of being dropped.
        std::optional<ImagePoint> target;
        // The one optional key: absent (or null) means no pointer.
        if (const auto it = r.find("target"); it != r.end() && !it->is_null()) target = pointAt(r, "target");
        return TextBody(QString::fromStdString(text), origin, target, booleanAt(r, "hasBackground"));
    }
    case AnnotationKind::freehand:
        return FreehandBody(pointsAt(r, "points"));
    case AnnotationKind::highlighter:
        return HighlighterBody(pointsAt(r, "points"));
    case AnnotationKind::counter: {
        const ImagePoint center = pointAt(r, "center");
        return CounterBody(center, at(r, "number", [&](const Json& m) { return integer(m); }));
    }
    case AnnotationKind::conceal: {
        const ImageRect rect = rectAt(r, "rect");
        const auto mode =
            at(r, "mode", [&](const Json& m) { return enumeration<ConcealMode>(m, "ConcealMode"); });
        return ConcealBody(rect, mode, numberAt(r, "intensity"));
    }
    case AnnotationKind::spotlight: {
        const ImageRect rect = rectAt(r, "rect");
        const auto shape = at(r, "shape", [&](const Json& m) {
            return enumeration<SpotlightBody::Shape>(m, "SpotlightBody.Shape");
        });
        return SpotlightBody(rect, shape, numberAt(r, "dimming"));
    }
    case AnnotationKind::magnifier: {
        MagnifierBody m;
        m.rect = rectAt(r, "rect");
        // Taken as written, except where the magnification would not enlarge: below 1 the source area
        // outgrows the frame, and at 0 it becomes infinite.
        m.zoom = at(r, "zoom", [&](const Json& z) {
            const double zoom = number(z);
            // A zoom of exactly 1 passes, 0.99 does not.
            if (!(zoom >= 1)) fail(Kind::dataCorrupted, "A magnifier's zoom must be at least 1.");
            return zoom;
        });
        m.isCircular = booleanAt(r, "isCircular");
        return m;
    }
    case AnnotationKind::ruler: {
        const ImagePoint start = pointAt(r, "start"), end = pointAt(r, "end");
        return RulerBody(start, end, at(r, "unit", [&](const Json& m) {
                             return enumeration<RulerBody::Unit>(m, "RulerBody.Unit");
                         }));
    }
    case AnnotationKind::imageOverlay: {
        const ImageRect rect = rectAt(r, "rect");
        QByteArray data = at(r, "data", [&](const Json& m) {
            const std::string& text = string(m);
            // With the abort option a stray character fails the decode; Qt's default would skip it
            // and return altered bytes.
            auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) fail(Kind::dataCorrupted, "The data is not valid Base64.");
            // fromRawData shares text's buffer; detach before the text goes away.
            QByteArray bytes = *decoded;
            bytes.detach();
            return bytes;
        });
        // The constructor replaces an aspect that is not greater than 0 by 1: a stored 0 would give an
        // infinitely tall picture on the first resize.
        return ImageOverlayBody(rect, std::move(data), numberAt(r, "naturalAspect"));
    }
    }
    // Reached only if kind holds none of the listed values, since each case returns. The switch
    // has no default, so a compiler can warn when a new kind lacks its case.
    fail(Kind::dataCorrupted, "Unknown annotation kind.");
}

// The cases of a stored HandleRole. Their names have to match the ones encode(const HandleRole&)
// writes.
enum class RoleCase { corner, endpoint, bend, vertex };
std::string_view roleName(RoleCase c) {
    switch (c) {
    case RoleCase::corner:
        return "corner";
    case RoleCase::endpoint:
        return "endpoint";
    case RoleCase::bend:
        return "bend";
    case RoleCase::vertex:
        return "vertex";
    }
    return {};
}
// The list unionCase searches. A case added to the enum but not here would not be recognised in
// the data.
constexpr std::array roleCases{RoleCase::corner, RoleCase::endpoint, RoleCase::bend, RoleCase::vertex};

HandleRole Decoder::handleRole(const Json& j) {
    const auto [which, nested] = unionCase(j, roleCases, &roleName);
    Scope caseScope(*this, std::string(roleName(which)));
    // The one check a bend gets, as it carries no "_0": {"bend": {}} is accepted, {"bend": null}
    // is not.
    object(*nested);
    switch (which) {
    case RoleCase::corner:
        return HandleRole::corner(at(*nested, "_0", [&](const Json& m) {
            return enumeration<HandleRole::Corner>(m, "HandleRole.Corner");
        }));
    case RoleCase::endpoint:
        return HandleRole::endpoint(booleanAt(*nested, "_0"));
    case RoleCase::bend:
        return HandleRole::bend();
    case RoleCase::vertex: {
        const std::int64_t index = at(*nested, "_0", [&](const Json& m) {
            const std::int64_t v = integer(m);
            // Checked before the cast to int below, which would otherwise change a large value;
            // with a 32-bit int, 2147483648 is refused. The test sits inside the "_0" scope so
            // that the error names the index. Whether a body has such a vertex cannot be judged
            // here, as no body is at hand.
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
                fail(Kind::dataCorrupted, "The vertex index does not fit in an integer.");
            }
            return v;
        });
        return HandleRole::vertex(static_cast<int>(index));
    }
    }
    fail(Kind::dataCorrupted, "Unknown handle role.");
}

// T has to be named by the caller, as it cannot be deduced from f. Each call makes its own
// Decoder, so the path starts empty. Exceptions other than Failure, such as a failed allocation,
// pass through to the caller.
template <class T, class F> std::expected<T, AnnotationDecodingError> decodeWith(F&& f) {
    try {
        Decoder decoder;
        return f(decoder);
    } catch (const Failure& failure) {
        return std::unexpected(failure.error);
    }
}

// Encoding.

Json point(ImagePoint p) {
    return Json{{"x", p.x.value}, {"y", p.y.value}};
}
Json rect(const ImageRect& r) {
    return Json{{"origin", point(r.origin)},
                {"size", Json{{"width", r.size.width.value}, {"height", r.size.height.value}}}};
}
// Starts from an explicit array because a default Json is null: an empty stroke has to be written
// as [] for pointsAt to accept it.
Json points(const std::vector<ImagePoint>& list) {
    Json array = Json::array();
    for (const ImagePoint& p : list)
        array.push_back(point(p));
    return array;
}
Json text(std::string_view s) {
    return std::string(s);
}

// The JSON library makes an object of a braced list when every element is a pair starting with a
// string, as here. The visit in encode picks the record overload by body type, so a body type
// without one does not compile.
Json record(const ArrowBody& b) {
    return {
        {"start", point(b.start)}, {"end", point(b.end)}, {"bend", b.bend}, {"doubleHeaded", b.doubleHeaded}};
}
Json record(const LineBody& b) {
    return {{"start", point(b.start)}, {"end", point(b.end)}};
}
Json record(const RectangleBody& b) {
    return {{"rect", rect(b.rect)}, {"cornerRadius", b.cornerRadius}};
}
Json record(const OvalBody& b) {
    return {{"rect", rect(b.rect)}};
}
Json record(const TextBody& b) {
    Json j = Json::object();
    j["text"] = b.text.toStdString();
    j["origin"] = point(b.origin);
    // The key is left out when there is no target, which the decoder reads as no pointer.
    if (b.target) j["target"] = point(*b.target);
    j["hasBackground"] = b.hasBackground;
    return j;
}
Json record(const FreehandBody& b) {
    return {{"points", points(b.points)}};
}
Json record(const HighlighterBody& b) {
    return {{"points", points(b.points)}};
}
Json record(const CounterBody& b) {
    return {{"center", point(b.center)}, {"number", b.number}};
}
Json record(const ConcealBody& b) {
    return {{"rect", rect(b.rect)}, {"mode", text(rawValue(b.mode))}, {"intensity", b.intensity}};
}
Json record(const SpotlightBody& b) {
    return {{"rect", rect(b.rect)}, {"shape", text(rawValue(b.shape))}, {"dimming", b.dimming}};
}
Json record(const MagnifierBody& b) {
    return {{"rect", rect(b.rect)}, {"zoom", b.zoom}, {"isCircular", b.isCircular}};
}
Json record(const RulerBody& b) {
    return {{"start", point(b.start)}, {"end", point(b.end)}, {"unit", text(rawValue(b.unit))}};
}
Json record(const ImageOverlayBody& b) {
    // toBase64 writes the standard alphabet with padding, which the strict decoding accepts. Every
    // 3 bytes become 4 characters.
    return {{"rect", rect(b.rect)},
            {"data", b.data.toBase64().toStdString()},
            {"naturalAspect", b.naturalAspect}};
}

// {"<case>": {"_0": payload}}, or {"<case>": {}} without payload.
Json unionValue(std::string_view name, std::optional<Json> payload) {
    // Created as an object so that a case without payload gives {} and not null, which the
    // decoder's object() check would refuse.
    Json nested = Json::object();
    if (payload) nested["_0"] = std::move(*payload);
    Json j = Json::object();
    j[std::string(name)] = std::move(nested);
    return j;
}

Json style(const AnnotationStyle& s) {
    // Every key is written even when the field has its default value, because Decoder::style
    // requires them all.
    return {{"color", {{"r", s.color.r}, {"g", s.color.g}, {"b", s.color.b}, {"a", s.color.a}}},
            {"strokeWidth", s.strokeWidth},
            {"dash", text(rawValue(s.dash))},
            {"fill", text(rawValue(s.fill))},
            {"fontSize", s.fontSize},
            {"opacity", s.opacity}};
}

} // namespace

Json encode(const AnyAnnotationBody& body) {
    // One visit supplies both parts: the body type's kind gives the case key, and its record
    // overload gives the payload.
    return std::visit([&](const auto& b) { return unionValue(rawValue(b.kind), record(b)); }, body.value());
}

Json encode(const HandleRole& role) {
    return std::visit(
        [](const auto& payload) -> Json {
            using T = std::decay_t<decltype(payload)>;
            // T is the payload type without const and reference; compared as declared, no branch
            // would match. The last branch takes whatever remains as a vertex, so a new payload
            // type needs its own branch above it.
            if constexpr (std::is_same_v<T, HandleRole::Corner>)
                return unionValue("corner", text(rawValue(payload)));
            else if constexpr (std::is_same_v<T, HandleRole::Endpoint>)
                return unionValue("endpoint", Json(payload.isStart));
            else if constexpr (std::is_same_v<T, HandleRole::Bend>)
                return unionValue("bend", std::nullopt);
            else
                return unionValue("vertex", Json(payload.index));
        },
        role.value());
}

Json encode(const Annotation& a) {
    // The doubled braces are needed for a nested object: {"value", z} alone would become the
    // two-element array ["value", z]. idText has to give the hyphenated 36-character form, or
    // isUuidText will refuse it on reading.
    return {{"id", {{"raw", idText(a.id).toStdString()}}},
            {"z", {{"value", a.z.value}}},
            {"style", style(a.style)},
            {"body", encode(a.body)}};
}

Json encode(const OrderedAnnotations& annotations) {
    // Elements are written in the order all() gives them, and ordered() hands them on in the same
    // order. Starting from an array keeps an empty list as [].
    Json list = Json::array();
    for (const Annotation& a : annotations.all())
        list.push_back(encode(a));
    return {{"storage", std::move(list)}};
}

// Takes a tree that already exists, so the depth and member limits of parse have not been applied
// by this call.
std::expected<OrderedAnnotations, AnnotationDecodingError> decodeOrderedAnnotations(const Json& json) {
    return decodeWith<OrderedAnnotations>([&](Decoder& d) { return d.ordered(json); });
}

std::expected<Annotation, AnnotationDecodingError> decodeAnnotation(const Json& json) {
    return decodeWith<Annotation>([&](Decoder& d) { return d.annotation(json); });
}

// Goes through body() and not bodyCase(), so a body decoded alone gets the same extent check as
// one inside an annotation.
std::expected<AnyAnnotationBody, AnnotationDecodingError> decodeBody(const Json& json) {
    return decodeWith<AnyAnnotationBody>([&](Decoder& d) { return d.body(json); });
}

std::expected<HandleRole, AnnotationDecodingError> decodeHandleRole(const Json& json) {
    return decodeWith<HandleRole>([&](Decoder& d) { return d.handleRole(json); });
}

// The three refusals share one kind and differ in the description. Their path is empty because no
// Decoder has run yet.
std::expected<Json, AnnotationDecodingError> parse(std::string_view input) {
    const auto parsed =
        parseBoundedJson<Json>(input, {.maximumDepth = maximumDepth, .maximumMembers = maximumMembers});
    if (parsed) return *parsed;
    switch (parsed.error()) {
    case JsonRefusal::tooDeep:
        return std::unexpected(
            AnnotationDecodingError(Kind::dataCorrupted, "", "The data is nested too deeply."));
    case JsonRefusal::tooWide:
        return std::unexpected(
            AnnotationDecodingError(Kind::dataCorrupted, "", "An object of the data has too many keys."));
    // Leaves the switch for the general message below, which also covers any value the switch does
    // not list.
    case JsonRefusal::invalid:
        break;
    }
    return std::unexpected(
        AnnotationDecodingError(Kind::dataCorrupted, "", "The given data was not valid JSON."));
}

std::expected<OrderedAnnotations, AnnotationDecodingError> decodeText(std::string_view input) {
    const auto json = parse(input);
    // A parse error is passed on unchanged, so callers handle bad text and bad content through one
    // error type.
    if (!json) return std::unexpected(json.error());
    return decodeOrderedAnnotations(*json);
}

} // namespace AnnotationCoding
} // namespace kp
