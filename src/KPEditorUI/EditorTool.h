#pragma once

#include "KPAnnotations/AnnotationKind.h"

#include <optional>

namespace kp {

// What the next press on the canvas does: draw one annotation kind, or pick an annotation to move or
// resize.
class EditorTool {
public:
    [[nodiscard]] static constexpr EditorTool draw(AnnotationKind kind) { return EditorTool(kind); }
    [[nodiscard]] static constexpr EditorTool select() { return EditorTool(std::nullopt); }

    // The drawn kind; none for the selection tool.
    [[nodiscard]] constexpr std::optional<AnnotationKind> kind() const { return kind_; }
    [[nodiscard]] constexpr bool isSelect() const { return !kind_; }

    friend constexpr bool operator==(const EditorTool&, const EditorTool&) = default;

private:
    constexpr explicit EditorTool(std::optional<AnnotationKind> kind) : kind_(kind) {}
    std::optional<AnnotationKind> kind_;
};

} // namespace kp
