#pragma once
// What the application shell does through the X server for its own windows: the PNG clipboard, taskbar
// entries, a window's first frame and the Caps Lock bit of key events. Each does nothing off X11.

#include "KPImaging/RasterImage.h"

#include <QImage>

class QKeyEvent;
class QWidget;

namespace kp::X11WindowSystem {

// False when the clipboard refused the image or it could not be encoded.
bool copyImage(const RasterImage& image);
void setTaskbarEntry(QWidget& window, bool shown);
void showFrameAhead(QWidget& window, const QImage& frame);
bool capsLockHeld(const QKeyEvent& key);

} // namespace kp::X11WindowSystem
