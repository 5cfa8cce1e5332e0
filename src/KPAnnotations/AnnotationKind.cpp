/*
 * Looks up the fixed texts of each annotation kind in one constant table. The four public
 * functions read different columns of the same row, and the views they return point at string
 * literals, so they stay valid for the whole run.
 */
#include "KPAnnotations/AnnotationKind.h"

#include <cstddef>

namespace kp {

namespace {

struct KindInfo {
    std::string_view raw, label, symbol, shortcut;
};

// Rows must stand in enumerator order, since no row names its kind: conceal is enumerator 8 and
// reads row 8, "Blur".
constexpr std::array<KindInfo, 13> kinds{{
    {"arrow", "Arrow", "arrow.up.right", "a"},
    {"line", "Line", "line.diagonal", "l"},
    {"rectangle", "Rectangle", "rectangle", "r"},
    {"oval", "Oval", "oval", "o"},
    {"text", "Text", "textformat", "t"},
    {"freehand", "Freehand", "scribble", "d"},
    {"highlighter", "Highlighter", "highlighter", "h"},
    {"counter", "Counter", "1.circle", "n"},
    {"conceal", "Blur", "drop.fill", "b"},
    {"spotlight", "Spotlight", "light.beacon.max", "s"},
    {"magnifier", "Magnifier", "magnifyingglass.circle", "m"},
    {"ruler", "Ruler", "ruler", "u"},
    {"imageOverlay", "Image", "photo", "i"},
}};

// The index is unchecked, so kind must be a declared enumerator.
const KindInfo& info(AnnotationKind kind) {
    return kinds[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view rawValue(AnnotationKind kind) {
    return info(kind).raw;
}
std::string_view label(AnnotationKind kind) {
    return info(kind).label;
}
std::string_view symbol(AnnotationKind kind) {
    return info(kind).symbol;
}
std::string_view shortcut(AnnotationKind kind) {
    return info(kind).shortcut;
}

} // namespace kp
