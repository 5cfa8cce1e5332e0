#pragma once
// What the application shell does through the X server for its own windows: the PNG clipboard, taskbar
// entries, a window's first frame, the Caps Lock bit of key events and a window destroyed by another
// client. Each does nothing off X11.

#include "KPImaging/RasterImage.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace kp::X11WindowSystem {

// False when the clipboard refused the image or it could not be encoded.
bool copyImage(const RasterImage& image);
void setTaskbarEntry(QWidget& window, bool shown);
void showFrameAhead(QWidget& window, const QImage& frame);
bool capsLockHeld(const QKeyEvent& key);
// Calls `gone` once when another client (xdotool windowclose, a forced close) destroys `window`, which
// then gets no close event; for as long as the returned holder lives.
std::unique_ptr<QObject> whenDestroyedFromOutside(QWidget& window, std::function<void()> gone);

} // namespace kp::X11WindowSystem
