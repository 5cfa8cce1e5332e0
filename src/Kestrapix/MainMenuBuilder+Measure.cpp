/*
 * Builds the Measure menu as four separated groups of editor commands; with no callbacks taken
 * from the application, the whole menu depends on the window's editor, and a window without one
 * enables none of it.
 */
#include "Kestrapix/MainMenuBuilder.h"

namespace kp::MainMenuBuilder {

MainMenuSection measureMenu() {
    return {QStringLiteral("Measure"),
            {
                editorItem("copyPixelColor"),
                editorItem("copyTextColor"),
                editorItem("copyAverageColor"),
                separator(),
                editorItem("autoFitSelection"),
                editorItem("toggleLogicalPoints"),
                separator(),
                editorItem("compareContrast"),
                editorItem("clearContrast"),
                separator(),
                editorItem("recogniseText"),
                editorItem("recogniseCodes"),
            }};
}

} // namespace kp::MainMenuBuilder
