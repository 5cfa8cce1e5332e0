#include "KPAnnotations/TextRenderer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

namespace kp {

namespace {

// QFont rounds pixel sizes to whole pixels, but annotation text comes in fractional sizes. Lines are
// therefore laid out once at a large reference size and their glyph runs scaled down: with hinting
// off, outlines and advances are linear in the size, so the result is exact and the same at any size.
constexpr int referenceSize = 256;

} // namespace

void TextLine::draw(QPainter& painter, QPointF p) const {
    if (glyphRuns.isEmpty()) return;
    painter.save();
    painter.setPen(color);
    for (const QGlyphRun& run : glyphRuns)
        painter.drawGlyphRun(p, run);
    painter.restore();
}

namespace TextRenderer {

QFont font(double size, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    f.setStyleName(bold ? QStringLiteral("Semi Bold") : QStringLiteral("Regular"));
    // Whole pixels only (a QFont limit); line() keeps the fraction.
    f.setPixelSize(std::max(1, qRound(size)));
    f.setHintingPreference(QFont::PreferNoHinting);
    // Outlines only, no substitution of single glyphs from other families, no hinting-driven rounding.
    f.setStyleStrategy(
        QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferAntialias | QFont::NoFontMerging));
    return f;
}

TextLine line(const QString& text, double fontSize, const QColor& color) {
    TextLine result;
    result.color = color;
    if (!(fontSize > 0)) return result; // no size, nothing to see

    QTextLayout layout(text, font(referenceSize, true));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLeadingIncluded(false);
    textLine.setPosition(QPointF(0, 0));
    layout.endLayout();

    const double k = fontSize / referenceSize;
    result.width = textLine.horizontalAdvance() * k;
    result.ascent = textLine.ascent() * k;
    result.descent = textLine.descent() * k;
    for (QGlyphRun run : layout.glyphRuns()) {
        QRawFont raw = run.rawFont();
        raw.setPixelSize(fontSize);
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p *= k;
        run.setRawFont(raw);
        run.setPositions(positions);
        result.glyphRuns.append(run);
    }
    return result;
}

QSizeF measure(const QString& text, double fontSize) {
    const TextLine l = line(text, fontSize, Qt::black);
    return {l.width, l.height()};
}

void draw(const QString& text, QPointF p, double fontSize, const QColor& color, QPainter& painter) {
    line(text, fontSize, color).draw(painter, p);
}

void draw(const QString& text, const QRectF& centeredIn, double fontSize, const QColor& color,
          QPainter& painter) {
    const TextLine l = line(text, fontSize, color);
    l.draw(painter, QPointF(centeredIn.center().x() - l.width / 2, centeredIn.center().y() - l.height() / 2));
}

bool fontIsAvailable() {
    QFont probe = font(20, true);
    const QFontInfo info(probe);
    return info.family() == QString::fromLatin1(family) &&
           QFontDatabase::hasFamily(QString::fromLatin1(family));
}

} // namespace TextRenderer
} // namespace kp
