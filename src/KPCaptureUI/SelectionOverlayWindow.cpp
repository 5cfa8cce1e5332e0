#include "KPCaptureUI/SelectionOverlayWindow.h"

#include "KPCaptureUI/SelectionOverlayLayout.h"
#include "KPImaging/BandedPainting.h"
#include "KPImaging/WindowIcon.h"

#include <algorithm>

#include <QBackingStore>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace kp {

namespace Layout = SelectionOverlayLayout;

namespace {

// Device pixels of the picture a paint must cover before it goes in bands.
constexpr double picturePixelsInBands = 1 << 20;

} // namespace

// ---- view -------------------------------------------------------------------------------------------------

SelectionOverlayView::SelectionOverlayView(const RasterImage& frozenImage, QSizeF pointSize, QWidget* parent)
    : QWidget(parent), frozen_(frozenImage), scale_(frozenImage.pixelScale()), pointSize_(pointSize) {
    labelFont_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    labelFont_.setPixelSize(12);
    labelFont_.setWeight(QFont::Medium);
    setGeometry(0, 0, qRound(pointSize.width()), qRound(pointSize.height()));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

std::optional<QRectF> SelectionOverlayView::selectionRect() const {
    if (!anchor_ || !current_) return std::nullopt;
    return Layout::spanned(*anchor_, *current_);
}

std::optional<QRectF> SelectionOverlayView::selection() const {
    auto r = selectionRect();
    if (!r || !Layout::isSelection(*r)) return std::nullopt;
    return r;
}

std::optional<QString> SelectionOverlayView::sizeLabelText() const {
    auto r = selection();
    if (!r) return std::nullopt;
    return labelText(*r);
}

std::optional<QRectF> SelectionOverlayView::sizeLabelBox() const {
    auto r = selection();
    if (!r) return std::nullopt;
    return labelBox(*r, labelText(*r));
}

QString SelectionOverlayView::labelText(const QRectF& selection) const {
    // What a commit delivers is clipped to this display, so the label counts only that part.
    return Layout::sizeLabelText(selection.intersected(bounds()).size(), scale_);
}

QRectF SelectionOverlayView::labelBox(const QRectF& selection, const QString& text) const {
    const QFontMetricsF metrics(labelFont_);
    return Layout::sizeLabelBox(selection.intersected(bounds()),
                                {metrics.horizontalAdvance(text), metrics.height()}, pointSize_);
}

QPointF SelectionOverlayView::loupePoint() const {
    return {std::clamp(cursor_.x(), 0.0, std::max(0.0, pointSize_.width() - 1)),
            std::clamp(cursor_.y(), 0.0, std::max(0.0, pointSize_.height() - 1))};
}

std::optional<QRectF> SelectionOverlayView::loupeBox() const {
    if (!pointerHere_) return std::nullopt;
    std::optional<QRectF> label;
    if (auto r = selection()) label = labelBox(*r, labelText(*r));
    return Layout::loupeBox(loupePoint(), pointSize_, label);
}

QRegion SelectionOverlayView::decorations() const {
    QRegion region;
    auto add = [&](const QRectF& r, double margin) {
        region += r.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    };
    constexpr double edge = 2; // antialiasing and the 1-point pens
    if (auto r = selection()) {
        add(*r, Layout::cornerDotDiameter / 2 + edge);
        add(labelBox(*r, labelText(*r)), edge);
    } else if (pointerHere_) {
        add(QRectF(cursor_.x(), 0, 0, pointSize_.height()), edge);
        add(QRectF(0, cursor_.y(), pointSize_.width(), 0), edge);
    }
    if (auto box = loupeBox()) add(*box, edge);
    return region & QRect(QPoint(0, 0), bounds().size().toSize() + QSize(1, 1));
}

template <class Change> void SelectionOverlayView::changeState(Change&& change) {
    const QRegion before = decorations();
    change();
    update(before + decorations());
}

void SelectionOverlayView::forgetSelection() {
    // Called on every pointer move over another display: an overlay with nothing to drop keeps its picture.
    if (!anchor_ && !current_ && !isDragging_) return;
    changeState([this] {
        anchor_.reset();
        current_.reset();
        isDragging_ = false;
    });
}

void SelectionOverlayView::setPointer(std::optional<QPointF> point) {
    if (pointerHere_ == point.has_value() && (!point || *point == cursor_)) return;
    changeState([&] {
        pointerHere_ = point.has_value();
        if (point) cursor_ = *point;
    });
}

void SelectionOverlayView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A drag keeps the pointer's picture where the drag goes on; otherwise it left this display.
    if (!isDragging_) setPointer(std::nullopt);
}

void SelectionOverlayView::cancel() {
    if (onCancel) onCancel();
}

void SelectionOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        cancel();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    changeState([&] {
        anchor_ = current_ = event->position();
        if (!pointerHere_) cursor_ = event->position();
        pointerHere_ = true;
        isDragging_ = true;
    });
}

void SelectionOverlayView::mouseMoveEvent(QMouseEvent* event) {
    QPointF p = event->position();
    if (isDragging_) {
        if ((event->modifiers() & Qt::ShiftModifier) && anchor_) p = Layout::squared(*anchor_, p, bounds());
        changeState([&] {
            current_ = p;
            cursor_ = p;
            pointerHere_ = true;
        });
        return;
    }
    changeState([&] {
        cursor_ = p;
        pointerHere_ = true;
    });
    if (onCursorMoved) onCursorMoved();
}

void SelectionOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    isDragging_ = false;
    if (auto r = selection()) {
        if (onCommit) onCommit(ImageRect(*r));
    } else {
        cancel();
    }
}

void SelectionOverlayView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    cancel();
}

void SelectionOverlayView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!painter.isActive()) return;
    // Drawn one to one, the captured pixels and their converted copy come out the same: the first frame
    // draws the captured ones, as converting a 4K picture costs about as much as drawing it, and every
    // later paint the copy, which the raster engine draws faster. Scaled, only the copy is drawn, so that
    // every paint samples alike.
    const bool oneToOne = atDevicePixels(painter);
    const bool first = !painted_;
    painted_ = true;
    const QImage& picture = first && oneToOne && drawable_.isNull() ? frozen_.qImage() : drawable();
    // A large area of the plain dimmed picture (the first frame is all of it) is a pass over the backing
    // store bound by what one core can move, and by the first touch of every page of a new backing store:
    // it goes in bands on several threads. It comes out alike on any band of the same device pixels; the
    // edges of a selection's dimming and the decorations are drawn on the whole device, as before.
    const bool plain = !selection() && oneToOne;
    const double dpr = painter.device()->devicePixelRatioF();
    // The raster engine clips to one rectangle cheaply but treats a region of several (the two arms of the
    // crosshair) almost like the whole overlay, so each rectangle is painted on its own.
    for (const QRect& r : event->region()) {
        painter.save();
        painter.setClipRect(r);
        const bool large = qsizetype{r.width()} * r.height() * dpr * dpr >= picturePixelsInBands;
        const bool banded =
            plain && large &&
            BandedPainting::paintInBands(painter, BandedPainting::threads(), [&](QPainter& band) {
                band.scale(dpr, dpr);
                paintPicture(band, picture);
            });
        if (!banded) paintPicture(painter, picture);
        paintDecorations(painter);
        painter.restore();
    }
    // The first frame is out: the copy is made as soon as the event loop is free, before the user can
    // have pressed.
    if (drawable_.isNull()) makeDrawable_.request();
}

const QImage& SelectionOverlayView::drawable() const {
    if (drawable_.isNull()) drawable_ = frozen_.qImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return drawable_;
}

bool SelectionOverlayView::atDevicePixels(const QPainter& painter) const {
    const QSizeF device = pointSize_ * painter.device()->devicePixelRatioF();
    return frozen_.qImage().width() == device.width() && frozen_.qImage().height() == device.height();
}

void SelectionOverlayView::paintPicture(QPainter& painter, const QImage& picture) const {
    // At 1:1 with the device pixels the frozen picture must come out exactly as captured.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(bounds(), picture);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QColor dimming = SelectionOverlayView::dimming();
    if (auto r = selection()) {
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(bounds());
        outside.addRect(*r);
        painter.fillPath(outside, dimming);
    } else {
        painter.fillRect(bounds(), dimming);
    }
}

QColor SelectionOverlayView::dimming() {
    return QColor::fromRgbF(0, 0, 0, Layout::dimmingAlpha);
}

void SelectionOverlayView::paintDecorations(QPainter& painter) const {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (auto r = selection()) {
        drawMarquee(painter, *r);
        drawSizeReadout(painter, *r);
    } else if (pointerHere_) {
        drawCrosshair(painter);
    }
    if (pointerHere_) drawLoupe(painter);
}

void SelectionOverlayView::drawMarquee(QPainter& painter, const QRectF& r) const {
    painter.setPen(QPen(Qt::white, 1 / scale_.value()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const double radius = Layout::cornerDotDiameter / 2;
    for (QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        painter.drawEllipse(corner, radius, radius);
}

void SelectionOverlayView::drawSizeReadout(QPainter& painter, const QRectF& selection) const {
    const QString text = labelText(selection);
    const QRectF box = labelBox(selection, text);
    painter.fillRect(box, QColor::fromRgbF(0, 0, 0, 0.75));
    painter.setFont(labelFont_);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.x() + 6, box.y() + 3, box.width() - 12, box.height() - 6),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

void SelectionOverlayView::drawCrosshair(QPainter& painter) const {
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.7), 1 / scale_.value()));
    painter.drawLine(QPointF(cursor_.x(), 0), QPointF(cursor_.x(), pointSize_.height()));
    painter.drawLine(QPointF(0, cursor_.y()), QPointF(pointSize_.width(), cursor_.y()));
}

void SelectionOverlayView::drawLoupe(QPainter& painter) const {
    const auto box = loupeBox();
    if (!box) return;
    // Near an edge part of the square lies off the picture: that part stays black, so that the pixels
    // that are there keep their place and size in the loupe.
    const ImageRect wanted = Layout::loupeSource(loupePoint(), scale_).integralOutward();
    const ImageRect there = wanted.intersection(frozen_.bounds()).integralOutward();
    auto source = frozen_.cropped(wanted);
    if (!source || !(wanted.width() > 0.0) || !(wanted.height() > 0.0)) return;
    const double sx = box->width() / wanted.width().value;
    const double sy = box->height() / wanted.height().value;
    const QRectF target(box->x() + (there.minX() - wanted.minX()).value * sx,
                        box->y() + (there.minY() - wanted.minY()).value * sy, there.width().value * sx,
                        there.height().value * sy);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(*box, Qt::black);
    painter.drawImage(target, source->qImage());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(*box);
    painter.setPen(QPen(QColor(Qt::red), 1));
    painter.drawRect(Layout::loupePixelMark(*box, scale_));
    painter.restore();
}

// ---- window -----------------------------------------------------------------------------------------------

SelectionOverlayWindow::SelectionOverlayWindow(const OverlayScreen& screen, const DisplaySnapshot&,
                                               const RasterImage& frozenImage)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      overlayView_(new SelectionOverlayView(frozenImage, QSizeF(screen.geometry.size()), this)) {
    // Nothing shows the icon of a window the window manager leaves alone; made with every size of the
    // application's icon, the window would wait for them to be converted and handed to the X server.
    setWindowIcon(WindowIcon::applicationUpTo(16));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setPalette(QPalette(Qt::black));
    if (screen.screen) setScreen(screen.screen);
    setGeometry(screen.geometry);
    grabsKeyboardWhenShown_ = screen.grabsKeyboardWhenShown;
    showsFullScreen_ = screen.showsFullScreen;
    setFocusProxy(overlayView_);

    overlayView_->onCommit = [this](ImageRect r) {
        if (onCommit) onCommit(r);
    };
    overlayView_->onCancel = [this] {
        if (onCancel) onCancel();
    };
    overlayView_->onCursorMoved = [this] {
        if (onCursorMoved) onCursorMoved();
    };
}

void SelectionOverlayWindow::present(bool takeKeyboard) {
    if (!prefault_) {
        // The backing store's pages are put in place while the window is shown and mapped.
        (void)winId();
        if (QBackingStore* store = backingStore()) prefault_.emplace(*store, size());
    }
    if (showsFullScreen_)
        showFullScreen();
    else
        show();
    raise();
    if (!takeKeyboard) return;
    activateWindow();
    overlayView_->setFocus(Qt::ActiveWindowFocusReason);
    overlayView_->grabKeyboard();
    if (grabsKeyboardWhenShown_) grabKeyboardSoon(100);
}

// An unmanaged window cannot be given the focus, and the server refuses a grab until the window is viewable,
// so the grab is tried again for a short while.
void SelectionOverlayWindow::grabKeyboardSoon(int attemptsLeft) {
    if (dismissed_ || attemptsLeft <= 0) return;
    QWindow* window = windowHandle();
    if (window && window->isExposed() && window->setKeyboardGrabEnabled(true)) return;
    QTimer::singleShot(20, this, [this, attemptsLeft] { grabKeyboardSoon(attemptsLeft - 1); });
}

void SelectionOverlayWindow::dismiss() {
    dismissed_ = true;
    overlayView_->releaseKeyboard();
    close();
}

void SelectionOverlayWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    if (onCancel) onCancel();
}

} // namespace kp
