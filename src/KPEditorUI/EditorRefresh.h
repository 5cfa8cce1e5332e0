#pragma once
// Keeps the editor's views following the store, the tool controller, the measurement controller and the
// canvas. Commands change those and nothing else: each change signal marks the views it makes stale, and
// the stale views are brought up to date once, in the next turn of the event loop, however many changes
// came in between. The canvas repaints what its own input changes at once (a drag step marks only the
// region it changed), and messages show at once.

#include "KPBase/SignalCompressor.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace kp {

class EditorParts;

class EditorRefresh final : public QObject {
    Q_OBJECT

public:
    enum class View : unsigned { canvas = 1u << 0, toolbar = 1u << 1, status = 1u << 2 };

    // Connects the change signals of the parts to the views they make stale.
    explicit EditorRefresh(EditorParts& parts);

    void markStale(std::initializer_list<View> views);
    // Brings every view up to date now.
    void refreshAll();
    void updateStatus();

    // The status line's parts: the image's size, the zoom, the tool, the objects, the reading under the
    // pointer and the contrast pair.
    [[nodiscard]] QStringList statusParts() const;
    [[nodiscard]] QString statusText() const;

private:
    void refreshStale();
    // Shows the store's raster, selection and annotations on the canvas, where it does not show them yet
    // (the canvas draws what its own input changes as it goes).
    void refreshCanvas();

    EditorParts& parts_;
    unsigned stale_ = 0;
    SignalCompressor pending_;
};

} // namespace kp
