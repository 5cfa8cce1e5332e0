#pragma once

#include "KPAnnotations/AnnotationKind.h"

#include <QIcon>

namespace kp {

// The editor's icons come from one freely licensed theme, in its light or dark variant by the palette,
// so that they stay one consistent set, sharp at every scale.
void useEditorIconTheme();
[[nodiscard]] QIcon editorIcon(const char* name);
[[nodiscard]] const char* toolIconName(AnnotationKind kind);

} // namespace kp
