#pragma once
// The clipboard of a Wayland session. A compositor takes data from the plain clipboard only with the serial
// of an input event on a focused surface of the program; a capture from the tray or from a key the desktop
// binds has none. Where the compositor offers its clipboard-control interface, the image goes there on a
// connection of our own; elsewhere a small window of ours takes the focus for the moment of the copy. Text
// goes the same way.

#include "KPImaging/RasterImage.h"

#include <QString>

namespace kp::WaylandClipboard {

// The image as PNG on the clipboard; false when it could not be encoded or the compositor did not make it
// the selection.
bool copyImage(const RasterImage& image);

// The text as UTF-8 plain text on the clipboard; false when the compositor did not make it the selection.
bool copyText(const QString& text);

} // namespace kp::WaylandClipboard
