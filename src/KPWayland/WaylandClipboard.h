#pragma once
// The clipboard of a Wayland session, which a compositor takes data from only when it comes from a
// surface of the program that has the keyboard focus. Where none of ours has it (a capture from the tray
// with no window open), a small window of ours takes the focus for the moment of the copy.

#include "KPImaging/RasterImage.h"

namespace kp::WaylandClipboard {

// The image as PNG on the clipboard; false when no window of ours got the focus, the image could not be
// encoded or the clipboard did not take it.
bool copyImage(const RasterImage& image);

} // namespace kp::WaylandClipboard
