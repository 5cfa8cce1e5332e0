/*
 * Builds mouse and key events by hand and passes them to sendEvent, which runs the widget's
 * handler before it returns, so a test can check the result on the next line without an event
 * loop. The mouse gestures share one sender and differ in the event type and in the buttons they
 * report. A generated pixel pattern supplies pictures that a test can compute again for
 * comparison.
 */
#pragma once
// Synthetic input for the overlays, sent straight to a widget as the window system would deliver it.

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace kp::test {

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &event);
}

inline void press(QWidget* w, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonPress, p, button, button);
}

inline void release(QWidget* w, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    // A release names its button but no longer counts it as held.
    sendMouse(w, QEvent::MouseButtonRelease, p, button, Qt::NoButton);
}

inline void hover(QWidget* w, QPointF p) {
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
}

inline void dragTo(QWidget* w, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The left button is in the held set, which is what tells this move from a hover; a move names
    // no button of its own.
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, modifiers);
}

// The modifiers go with the move and the release, not with the press.
inline void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(w, from);
    dragTo(w, to, modifiers);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void key(QWidget* w, int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Every pixel differs from its neighbours, so a crop off by one pixel cannot match.
inline QImage patternImage(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    // With seed 3, pixel (0, 0) is (3, 33, 9) and its right neighbour is (10, 33, 10).
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + seed) & 255, (y * 5 + seed * 11) & 255, ((x ^ y) + seed * 3) & 255);
    }
    return image;
}

} // namespace kp::test
