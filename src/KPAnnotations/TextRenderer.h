#pragma once

// One line of annotation text, laid out and drawn upright in the y-down image space. All annotation
// text is set in Inter Semi Bold at fractional pixel sizes with hinting off, so that measures are the
// same on every machine whatever its font settings.

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace kp {

// A laid-out line: its glyphs, placed with the top-left of the line at (0, 0), and its measures.
struct TextLine {
    QList<QGlyphRun> glyphRuns;
    QColor color;
    double width = 0;   // typographic width (advance)
    double ascent = 0;  // from the top of the line to the baseline
    double descent = 0; // from the baseline down

    [[nodiscard]] double height() const { return ascent + descent; }
    // Draws the line with its top-left at p; the baseline lies ascent below p.
    void draw(QPainter& painter, QPointF p) const;
};

namespace TextRenderer {

// The family every annotation text is set in.
inline constexpr const char* family = "Inter";

// Inter Semi Bold when bold, else Inter Regular, at a size in image pixels.
[[nodiscard]] QFont font(double size, bool bold);
// The text in the semibold font at the size and in the colour.
[[nodiscard]] TextLine line(const QString& text, double fontSize, const QColor& color);
// (typographic width, ascent + descent) of the line; leading is not counted.
[[nodiscard]] QSizeF measure(const QString& text, double fontSize);
// Draws the line with its top-left at p.
void draw(const QString& text, QPointF p, double fontSize, const QColor& color, QPainter& painter);
// Draws the line centred in the rectangle.
void draw(const QString& text, const QRectF& centeredIn, double fontSize, const QColor& color,
          QPainter& painter);

// Whether the annotation font is installed; without it Qt substitutes another family and every measure
// changes.
[[nodiscard]] bool fontIsAvailable();

} // namespace TextRenderer
} // namespace kp
