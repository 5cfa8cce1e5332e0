/*
 * Follows the pointer over the image and turns colours, positions and lengths into text.
 * updateHover stores the point and reads its colour through pixels(), the buffer that the text and
 * average picks sample too. What it stored then feeds the picks by pointer, the comparison and the
 * hover summary. The pick methods end in copy(), which alone writes the clipboard. Setters store
 * the new value before they emit, so a slot reads the new state.
 */
#include "KPEditorUI/MeasurementController.h"

#include "KPDocument/ShotDocument.h"
#include "KPMeasure/ColorSampler.h"
#include "KPMeasure/Contrast.h"

#include <array>
#include <charconv>
#include <cmath>

namespace kp {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// printf's "%.<precision>f" in the C locale: the exact binary value rounded, halves to even.
QString fixed(double value, int precision) {
    // A double has at most 309 digits before the point, so 400 characters hold any finite value at
    // the precisions used here, 0 and 2.
    std::array<char, 400> buffer{};
    // Adding zero turns a negative zero into zero, so that nothing prints as "-0".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value + 0.0,
                                      std::chars_format::fixed, precision);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// A whole number or the shortest decimal that reads back as the value.
QString shortest(double value) {
    return QString::fromStdString(detail::shortestText(value + 0.0));
}

} // namespace

MeasurementController::MeasurementController(DocumentStore& store, TextClipboard& clipboard, QObject* parent)
    : QObject(parent), store_(store), clipboard_(clipboard) {}

void MeasurementController::setHoverColor(std::optional<RGBA8> color) {
    if (color == hoverColor_) return;
    hoverColor_ = color;
    emit hoverColorChanged();
}

void MeasurementController::setHoverPoint(std::optional<ImagePoint> point) {
    if (point == hoverPoint_) return;
    hoverPoint_ = point;
    emit hoverPointChanged();
}

void MeasurementController::setReading(std::optional<RulerReading> reading) {
    if (reading == reading_) return;
    reading_ = reading;
    emit readingChanged();
}

void MeasurementController::setComparison(std::optional<Comparison> comparison) {
    if (comparison == comparison_) return;
    comparison_ = comparison;
    emit comparisonChanged();
}

void MeasurementController::setShowLogicalPoints(bool show) {
    if (show == showLogicalPoints_) return;
    showLogicalPoints_ = show;
    emit showLogicalPointsChanged();
}

std::optional<PixelBuffer> MeasurementController::pixels() {
    const std::int64_t revision = store_.revision();
    // Without a buffer this shortcut is not taken, so a raster that gave none is read again on the
    // next call, even at the same revision.
    if (revision == bufferRevision_ && buffer_) return buffer_;
    RasterImage raster = store_.raster();
    // Most revisions move annotations or the selection and leave the composed bitmap as it was; copying
    // a large raster again for those would stall the pointer after every click.
    if (!buffer_ || !bufferSource_ || !sameBitmap(*bufferSource_, raster)) {
        buffer_ = PixelBuffer::make(raster);
        bufferSource_ = std::move(raster);
    }
    // Recorded even when the buffer was reused, so that further calls at this revision skip
    // fetching and comparing the raster.
    bufferRevision_ = revision;
    return buffer_;
}

void MeasurementController::updateHover(ImagePoint p) {
    setHoverPoint(p);
    const auto buffer = pixels();
    setHoverColor(buffer ? buffer->color(p) : std::nullopt);
}

void MeasurementController::clearHover() {
    setHoverPoint(std::nullopt);
    setHoverColor(std::nullopt);
}

QString MeasurementController::colorText(RGBA8 color) const {
    return QString::fromStdString(ColorFormatter::string(color, format_));
}

std::optional<QString> MeasurementController::copy(std::optional<RGBA8> color) {
    if (!color) return std::nullopt;
    QString text = colorText(*color);
    // The text is returned only once the clipboard has accepted it, so a result tells the caller
    // that the copy was made.
    if (!clipboard_.setText(text)) return std::nullopt;
    return text;
}

std::optional<QString> MeasurementController::pickPixelColor() {
    return copy(hoverColor_);
}

std::optional<QString> MeasurementController::pickTextColor() {
    if (!hoverPoint_) return std::nullopt;
    const auto buffer = pixels();
    if (!buffer) return std::nullopt;
    return copy(ColorSampler::textColor(*buffer, *hoverPoint_, textColorRadius));
}

std::optional<QString> MeasurementController::pickAverageColor() {
    const auto selection = store_.document().selection;
    if (!selection) return std::nullopt;
    const auto buffer = pixels();
    if (!buffer) return std::nullopt;
    return copy(ColorSampler::averageColor(*buffer, *selection));
}

std::optional<QString> MeasurementController::captureForComparison() {
    if (!hoverColor_) return std::nullopt;
    const RGBA8 c = *hoverColor_;
    // The first capture fills both sides with one colour. Capturing A, B and C in turn gives A on
    // A, then A on B, then B on C.
    setComparison(comparison_ ? Comparison{comparison_->background, c} : Comparison{c, c});
    return contrastSummary();
}

QString MeasurementController::describe(ImagePx length) const {
    if (!showLogicalPoints_) return shortest(detail::roundHalfAwayFromZero(length.value)) + " px";
    const double points = length.value / store_.pixelScale().value();
    // Scaling by ten around the rounding keeps one decimal: 125 px at a scale of 1.5 is 83.33
    // points, 833.3 rounds to 833, and the text is "83.3 pt".
    return shortest(detail::roundHalfAwayFromZero(points * 10) / 10) + " pt";
}

std::optional<QString> MeasurementController::readingSummary() const {
    if (!reading_) return std::nullopt;
    return describe(reading_->length) + (reading_->axis == Axis::horizontal ? "  width" : "  height");
}

std::optional<QString> MeasurementController::hoverSummary() const {
    if (!hoverColor_ || !hoverPoint_) return std::nullopt;
    const ImagePoint p = *hoverPoint_;
    // In pixels the position is cut, not rounded, so that it names the pixel under the pointer:
    // 12.7 reads 12, where describe() would give 13 px.
    const QString position = showLogicalPoints_
                                 ? describe(p.x.magnitude()) + ", " + describe(p.y.magnitude())
                                 : shortest(std::trunc(p.x.value)) + ", " + shortest(std::trunc(p.y.value));
    return colorText(*hoverColor_) + QStringLiteral("   \u00B7   ") + position;
}

std::optional<QString> MeasurementController::contrastSummary() const {
    if (!comparison_) return std::nullopt;
    // Bound by the order of Comparison's fields, which share a type: swapping them there would
    // still compile but reverse the pair, and APCA depends on which colour is the text.
    const auto [foreground, background] = *comparison_;
    const double ratio = Contrast::wcag2(foreground, background);
    const auto level = Contrast::wcagLevel(ratio, false);
    const double lc = Contrast::apca(foreground, background);
    // Only the printed numbers are rounded; level and verdict come from the full values, so 4.496
    // prints as 4.50:1 but is graded as 4.496.
    return QStringLiteral("WCAG ") + fixed(ratio, 2) + ":1 " + fromUtf8(Contrast::rawValue(level)) +
           QStringLiteral("   \u00B7   APCA Lc ") + fixed(lc, 0) + QStringLiteral(" \u2014 ") +
           fromUtf8(Contrast::apcaVerdict(lc));
}

} // namespace kp
