#pragma once

#include "KPBase/EnumCases.h"

#include <array>
#include <string_view>

namespace kp {

// The thirteen annotation kinds, in the order the toolbar lists them and the body union holds them.
enum class AnnotationKind {
    arrow,
    line,
    rectangle,
    oval,
    text,
    freehand,
    highlighter,
    counter,
    conceal,
    spotlight,
    magnifier,
    ruler,
    imageOverlay,
};

template <> struct EnumCases<AnnotationKind> {
    static constexpr std::array all{
        AnnotationKind::arrow,        AnnotationKind::line,      AnnotationKind::rectangle,
        AnnotationKind::oval,         AnnotationKind::text,      AnnotationKind::freehand,
        AnnotationKind::highlighter,  AnnotationKind::counter,   AnnotationKind::conceal,
        AnnotationKind::spotlight,    AnnotationKind::magnifier, AnnotationKind::ruler,
        AnnotationKind::imageOverlay,
    };
};

[[nodiscard]] std::string_view rawValue(AnnotationKind kind);
// The identity of a kind is its raw value.
[[nodiscard]] inline std::string_view id(AnnotationKind kind) {
    return rawValue(kind);
}
// User-facing name; the conceal kind reads "Blur".
[[nodiscard]] std::string_view label(AnnotationKind kind);
// Name of the symbol image on the kind's tool button.
[[nodiscard]] std::string_view symbol(AnnotationKind kind);
// One-letter key that selects the kind's tool.
[[nodiscard]] std::string_view shortcut(AnnotationKind kind);
// An image annotation is placed, not drawn with a tool.
[[nodiscard]] constexpr bool isDrawable(AnnotationKind kind) {
    return kind != AnnotationKind::imageOverlay;
}

// Every kind but imageOverlay, in kind order.
inline constexpr std::array<AnnotationKind, 12> toolbarTools = [] {
    std::array<AnnotationKind, 12> tools{};
    std::size_t n = 0;
    for (AnnotationKind kind : allCases<AnnotationKind>) {
        if (isDrawable(kind)) tools[n++] = kind;
    }
    return tools;
}();

} // namespace kp
