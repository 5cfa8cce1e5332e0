#include "KPAnnotations/TextRenderer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

namespace kp {

namespace {

// Font sizes are given in pixels, but QFont takes fractional sizes only in points. Laying text out for
// a 72 dpi device makes one point one pixel; the glyph runs then carry their own raw font and draw
// at the same size on any target.
const QPaintDevice& pointIsPixelDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGBA8888_Premultiplied);
        const int dotsPerMeter = qRound(72 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

}  // namespace

void TextLine::draw(QPainter& painter, QPointF p) const {
    if (glyphRuns.isEmpty()) return;
    painter.save();
    painter.setPen(color);
    for (const QGlyphRun& run : glyphRuns) painter.drawGlyphRun(p, run);
    painter.restore();
}

namespace TextRenderer {

QFont font(double size, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    f.setStyleName(bold ? QStringLiteral("Semi Bold") : QStringLiteral("Regular"));
    f.setPointSizeF(size > 0 ? size : 0.01);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Outlines only, no substitution of single glyphs from other families, no hinting-driven rounding.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferAntialias | QFont::NoFontMerging));
    return f;
}

TextLine line(const QString& text, double fontSize, const QColor& color) {
    const QFont f(font(fontSize, true), &pointIsPixelDevice());
    QTextLayout layout(text, f, &pointIsPixelDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLeadingIncluded(false);
    textLine.setPosition(QPointF(0, 0));
    layout.endLayout();

    TextLine result;
    result.color = color;
    result.width = textLine.horizontalAdvance();
    result.ascent = textLine.ascent();
    result.descent = textLine.descent();
    result.glyphRuns = layout.glyphRuns();
    return result;
}

QSizeF measure(const QString& text, double fontSize) {
    const TextLine l = line(text, fontSize, Qt::black);
    return {l.width, l.height()};
}

void draw(const QString& text, QPointF p, double fontSize, const QColor& color, QPainter& painter) {
    line(text, fontSize, color).draw(painter, p);
}

void draw(const QString& text, const QRectF& centeredIn, double fontSize, const QColor& color, QPainter& painter) {
    const TextLine l = line(text, fontSize, color);
    l.draw(painter, QPointF(centeredIn.center().x() - l.width / 2, centeredIn.center().y() - l.height() / 2));
}

bool fontIsAvailable() {
    QFont probe = font(20, true);
    const QFontInfo info(probe);
    return info.family() == QString::fromLatin1(family) && QFontDatabase::hasFamily(QString::fromLatin1(family));
}

}  // namespace TextRenderer
}  // namespace kp
