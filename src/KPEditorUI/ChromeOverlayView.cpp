/*
 * Paints what lies above the canvas's image and annotations, reading the canvas afresh on each
 * call and keeping no state in between. paint runs its steps in a fixed order: grid, snap guides,
 * annotation outline and handles, then, if an area is selected, its dimming, border, corners and
 * size label. gestureFootprint paints nothing; it works out which part of the view the guides,
 * outlines and handles touch during a gesture, so its margins have to follow the sizes the drawing
 * steps use.
 */
#include "KPEditorUI/ChromeOverlayView.h"

#include "KPAnnotations/FreehandBody.h"
#include "KPAnnotations/TextBody.h"
#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/CanvasView.h"
#include "KPEditorUI/ToolController.h"
#include "KPImaging/BandedPainting.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kp {
namespace {

// The guides' pink, at the alpha they are drawn with.
QColor snapGuideColour() {
    return QColor::fromRgbF(1.0, 0.176, 0.333, 0.85);
}

QFont labelFont() {
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Dividing the zoom by the backing scale turns device pixels into view points: zoom 16 at a
// backing scale of 2 makes an image pixel 8 view points wide.
double viewPointsPerImagePixel(const CanvasTransform& transform) {
    return transform.zoom() / transform.backingScale().value();
}

} // namespace

void ChromeOverlayView::paint(QPainter& painter) const {
    const CanvasTransform& transform = canvas_.canvasTransform();
    const std::optional<ImageRect>& selection = canvas_.selection();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (canvas_.showsPixelGrid() && transform.zoom() > 16.0) drawPixelGrid(painter);
    drawSnapGuides(painter);
    drawAnnotationSelection(painter);
    if (!selection) return;

    const QRectF r = transform.toCanvas(*selection).toQRectF();
    QPainterPath dimming;
    // The view is one rectangle and the selection a second inside it, so under the odd-even rule
    // the selection is covered twice and stays clear. With the winding rule it would be dimmed
    // along with the rest.
    dimming.setFillRule(Qt::OddEvenFill);
    dimming.addRect(QRectF(canvas_.rect()));
    dimming.addRect(r);
    painter.fillPath(dimming, QColor::fromRgbF(0, 0, 0, 0.35));

    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(Qt::NoBrush);
    // Moved out by half the pen's width, the one-point line runs just outside the selection and
    // covers none of its pixels.
    painter.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        painter.drawEllipse(corner, 4.5, 4.5);
    drawSizeLabel(painter, *selection, r);
}

void ChromeOverlayView::drawPixelGrid(QPainter& painter) const {
    const CanvasTransform& transform = canvas_.canvasTransform();
    const double kk = viewPointsPerImagePixel(transform);
    if (kk < 4.0) return;
    const double alpha = transform.pixelGridAlpha();
    const double dpr = canvas_.window() ? canvas_.devicePixelRatioF() : 2.0;
    const QRectF bounds(canvas_.rect());
    const double ox = transform.imageOrigin().x.value;
    const double oy = transform.imageOrigin().y.value;
    // Hairlines one device pixel wide on pixel boundaries, each line blended on its own (crossings twice),
    // in the device pixel column or row the boundary starts in. They are blitted in device space: rows
    // as one-pixel strips, and the columns as a band of rows holding all of them, repeated down the view,
    // since Qt blends an image row by row and a strip one pixel wide would cost a call per pixel.
    const QColor colour = QColor::fromRgbF(1, 1, 1, alpha);
    const int deviceWidth = static_cast<int>(std::ceil(bounds.width() * dpr));
    const int deviceHeight = static_cast<int>(std::ceil(bounds.height() * dpr));
    QImage row(deviceWidth, 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(colour);
    // Qt has premultiplied the colour in filling the row, so the same 32-bit value can be written
    // straight into the band, which has the same format.
    const QRgb ink = *reinterpret_cast<const QRgb*>(row.constScanLine(0));
    constexpr int bandRows = 64;
    QImage band(deviceWidth, std::min(bandRows, deviceHeight), QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::transparent);
    const int left = static_cast<int>(std::floor(bounds.left() * dpr));
    // The origin is the image coordinate at the view's left edge, and the first line falls on the
    // next whole one: with an origin of 10.25 and 8 points a pixel, x starts at 8 × 0.75 = 6, the
    // boundary at 11. At a device ratio of 2 that is column 12.
    for (double x = kk * (std::ceil(ox) - ox); x < bounds.right(); x += kk) {
        const int column = static_cast<int>(std::floor(x * dpr)) - left;
        if (column < 0 || column >= deviceWidth) continue;
        for (int y = 0; y < band.height(); ++y)
            reinterpret_cast<QRgb*>(band.scanLine(y))[column] = ink;
    }
    const int top = static_cast<int>(std::floor(bounds.top() * dpr));
    const auto blit = [&](QPainter& into) {
        for (int y = 0; y < deviceHeight; y += band.height())
            into.drawImage(QPoint(left, top + y), band,
                           QRect(0, 0, deviceWidth, std::min(band.height(), deviceHeight - y)));
        for (double y = kk * (std::ceil(oy) - oy); y < bounds.bottom(); y += kk)
            into.drawImage(QPointF(std::floor(bounds.left() * dpr), std::floor(y * dpr)), row);
    };
    painter.save();
    // This is combined with the painter's own transform, so one unit becomes one device pixel and
    // the positions in blit can be whole device pixels. save and restore keep it from the steps
    // that follow.
    painter.setTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr), true);
    // Blending over the whole view is bound by what one core can move: a large view blends in bands.
    constexpr double devicePixelsBlendedInBands = 2e6;
    // A view of 1600 by 900 device pixels, 1.44 million, is blended directly; 2000 by 1000 reaches
    // the limit and goes to the bands. If paintInBands returns false, the direct way is taken
    // instead.
    if (double(deviceWidth) * deviceHeight < devicePixelsBlendedInBands ||
        !BandedPainting::paintInBands(painter, BandedPainting::threads(), blit))
        blit(painter);
    painter.restore();
}

void ChromeOverlayView::drawSnapGuides(QPainter& painter) const {
    const std::optional<SnapEngine>& snap = canvas_.snapEngine();
    if (!snap) return;
    const CanvasTransform& transform = canvas_.canvasTransform();
    const double kk = viewPointsPerImagePixel(transform);
    const ImagePoint o = transform.imageOrigin();
    const QRectF bounds(canvas_.rect());
    QPen pen(snapGuideColour(), 1.0);
    pen.setDashPattern({5.0, 4.0});
    painter.setPen(pen);
    // The two axes are independent. An active x of 30 with the origin at 10 and 8 points a pixel
    // gives a line at 160.
    if (const auto x = snap->activeVertical()) {
        const double vx = kk * (x->value - o.x.value);
        painter.drawLine(QPointF(vx, bounds.top()), QPointF(vx, bounds.bottom()));
    }
    if (const auto y = snap->activeHorizontal()) {
        const double vy = kk * (y->value - o.y.value);
        painter.drawLine(QPointF(bounds.left(), vy), QPointF(bounds.right(), vy));
    }
}

void ChromeOverlayView::drawAnnotationSelection(QPainter& painter) const {
    if (!canvas_.store()) return;
    const std::optional<Annotation> selected = canvas_.store()->selectedAnnotation();
    const CanvasTransform& transform = canvas_.canvasTransform();
    const std::optional<Annotation>& edited = canvas_.editedText();
    if (!selected) return;
    // A text's bounds are measured at one fixed font size; the outline follows the box as drawn.
    const TextBody* text = selected->body.as<TextBody>();
    const FreehandBody* stroke = selected->body.as<FreehandBody>();
    const ImageRect around = text     ? text->box(selected->style)
                             : stroke ? stroke->curveBounds()
                                      : selected->bounds();
    const QRectF outline = transform.toCanvas(around).toQRectF().adjusted(-3, -3, 3, 3);
    const QColor accent = canvas_.palette().color(QPalette::Highlight);
    QColor outlineColour = accent;
    outlineColour.setAlphaF(0.9f);
    QPen dashed(outlineColour, 1.0);
    dashed.setDashPattern({4.0, 3.0});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // While a text is typed the field, which grows with it, shows where it lies.
    if (!edited || edited->id != selected->id) painter.drawRect(outline);

    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::white);
    for (const Handle& handle : selected->handles()) {
        const QPointF c = canvas_.viewPoint(handle.position);
        const QRectF square(c.x() - 4.5, c.y() - 4.5, 9, 9);
        if (handle.role.isBend())
            painter.drawEllipse(square);
        else
            painter.drawRect(square);
    }
}

// Fractions are cut off, not rounded, and the points are worked out from the exact size, not from
// the pixels shown: 301 × 201 at a scale of 2 gives 150 × 100 pt. At a scale of 1 the points are
// left out.
QString ChromeOverlayView::sizeLabelText(const ImageRect& selection, PixelScale pixelScale) {
    const auto whole = [](double v) { return QString::number(static_cast<long long>(std::trunc(v))); };
    const double w = selection.size.width.value;
    const double h = selection.size.height.value;
    QString text = whole(w) + QStringLiteral(" × ") + whole(h) + QStringLiteral(" px");
    const double scale = pixelScale.value();
    if (scale > 1.0)
        text += QStringLiteral("   ") + whole(w / scale) + QStringLiteral(" × ") + whole(h / scale) +
                QStringLiteral(" pt");
    return text;
}

// Returns none also when no gesture holds an annotation or when that annotation is not in the
// store. An empty region is a different answer: nothing within the view changes.
std::optional<QRegion> ChromeOverlayView::gestureFootprint() const {
    const DocumentStore* store = canvas_.store();
    const ToolController* tools = canvas_.tools();
    if (!store || !tools) return std::nullopt;
    const std::optional<AnnotationID> id = tools->gesture().annotation();
    std::optional<Annotation> shown = id ? store->annotations()[*id] : std::nullopt;
    if (!shown) return std::nullopt;
    // Bodies may hold rectangles with a negative size.
    const auto normalized = [](const ImageRect& r) {
        return ImageRect(r.origin, ImagePoint(r.maxX(), r.maxY()));
    };
    QRegion region;
    for (const std::optional<Annotation>& a : {shown, store->selectedAnnotation()}) {
        if (!a) continue;
        const AnnotationKind kind = a->kind();
        if (kind == AnnotationKind::spotlight || kind == AnnotationKind::conceal) return std::nullopt;
        // The drawing's own margin for antialiasing, then the outline and the handles.
        region += canvas_.canvasTransform()
                      .toCanvas(normalized(a->dirtyBounds()).outsetBy(ImagePx(32)))
                      .toQRectF()
                      .toAlignedRect();
        region += canvas_.canvasTransform()
                      .toCanvas(normalized(a->bounds()))
                      .toQRectF()
                      .adjusted(-6, -6, 6, 6)
                      .toAlignedRect();
        for (const Handle& handle : a->handles()) {
            // A handle reaches 4.5 points plus half its 1.5 pen, 5.25 in all, so a half-width of 7
            // leaves room for antialiasing. Larger handles in drawAnnotationSelection would need
            // more here.
            const QPointF c = canvas_.viewPoint(handle.position);
            region += QRectF(c.x() - 7, c.y() - 7, 14, 14).toAlignedRect();
        }
    }
    if (const std::optional<SnapEngine>& snap = canvas_.snapEngine()) {
        const double kk = viewPointsPerImagePixel(canvas_.canvasTransform());
        const ImagePoint o = canvas_.canvasTransform().imageOrigin();
        if (const auto x = snap->activeVertical()) {
            const double vx = kk * (x->value - o.x.value);
            region += QRectF(vx - 2, 0, 4, canvas_.height()).toAlignedRect();
        }
        if (const auto y = snap->activeHorizontal()) {
            const double vy = kk * (y->value - o.y.value);
            region += QRectF(0, vy - 2, canvas_.width(), 4).toAlignedRect();
        }
    }
    return region & canvas_.rect();
}

void ChromeOverlayView::drawSizeLabel(QPainter& painter, const ImageRect& selection, const QRectF& r) const {
    const QString text = sizeLabelText(selection, canvas_.image().pixelScale());
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(text);
    const double th = metrics.height();
    const QRectF bounds(canvas_.rect());

    QPointF p;
    // While the selection is dragged the label follows the pointer, 14 points right of and below
    // it, and changes side on each axis where it would run out of the view. The box is 12 wider
    // than the text, so on the left it ends 10 points from the pointer.
    if (canvas_.isDraggingSelection() && canvas_.selectionCursor()) {
        const QPointF c = canvas_.viewPoint(*canvas_.selectionCursor());
        p = c + QPointF(14, 14);
        if (p.x() + tw + 10 > bounds.right()) p.setX(c.x() - tw - 22);
        if (p.y() + th + 8 > bounds.bottom()) p.setY(c.y() - th - 20);
    } else {
        // At rest the label sits above the selection with 2 points between them, or 8 below it if
        // there is no room above.
        p = QPointF(r.left(), r.top() - th - 8);
        if (p.y() < 2) p.setY(r.bottom() + 8);
    }
    // Kept inside the view last. For a selection as high as a 600-point view, with text 15 high, y
    // goes from -23 to 608 and ends at 579, within the selection. In a view too narrow for the
    // label the right edge wins and the left part is cut off.
    p.setX(std::min(std::max(p.x(), 2.0), bounds.right() - tw - 10));
    p.setY(std::min(std::max(p.y(), 2.0), bounds.bottom() - th - 6));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.82));
    painter.drawRoundedRect(QRectF(p, QSizeF(tw + 12, th + 6)), 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(p.x() + 6, p.y() + 3, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace kp
