#pragma once

#include "KPDocument/DocumentStore.h"
#include "KPEditorUI/TextClipboard.h"
#include "KPMeasure/ColorFormatter.h"
#include "KPMeasure/PixelBuffer.h"
#include "KPMeasure/RulerEngine.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace kp {

// The measuring state of one editor window: the colour under the pointer, the last ruler reading, the
// pair of colours compared for contrast, and whether lengths read in pixels or in points. It turns that
// state into the status line's texts and copies picked colours. Pixels are read from the document's
// composed raster (never from annotations) through a buffer kept until that raster changes.
//
// Main thread only. Each tracked field has its own change signal; an equal write emits nothing.
class MeasurementController final : public QObject {
    Q_OBJECT

public:
    struct Comparison {
        RGBA8 foreground;
        RGBA8 background;
        friend bool operator==(const Comparison&, const Comparison&) = default;
    };

    // The text colour is sampled from the square of this half side around the pointer.
    static constexpr int textColorRadius = 10;

    // Both must outlive the controller.
    MeasurementController(DocumentStore& store, TextClipboard& clipboard, QObject* parent = nullptr);
    MeasurementController(const MeasurementController&) = delete;
    MeasurementController& operator=(const MeasurementController&) = delete;

    [[nodiscard]] DocumentStore& store() const { return store_; }
    [[nodiscard]] std::optional<RGBA8> hoverColor() const { return hoverColor_; }
    [[nodiscard]] std::optional<ImagePoint> hoverPoint() const { return hoverPoint_; }
    [[nodiscard]] const std::optional<RulerReading>& reading() const { return reading_; }
    void setReading(std::optional<RulerReading> reading);
    [[nodiscard]] std::optional<Comparison> comparison() const { return comparison_; }
    void setComparison(std::optional<Comparison> comparison);
    [[nodiscard]] bool showLogicalPoints() const { return showLogicalPoints_; }
    void setShowLogicalPoints(bool show);
    // The notation of every colour text; the editor always copies hexadecimal.
    [[nodiscard]] ColorFormat format() const { return format_; }

    // The pixels of the composed raster, rebuilt on the first read after the raster changed; none when
    // the raster cannot be read.
    [[nodiscard]] std::optional<PixelBuffer> pixels();

    void updateHover(ImagePoint p);
    void clearHover();

    // Each copies the colour's text and returns it; none, with the clipboard untouched, when there is no
    // colour to pick.
    std::optional<QString> pickPixelColor();
    std::optional<QString> pickTextColor();
    // The average of the document's area selection.
    std::optional<QString> pickAverageColor();
    // The colour under the pointer joins the pair: the previous background becomes the foreground.
    // Returns the contrast text.
    std::optional<QString> captureForComparison();

    // A length for the status line, "120 px" or, in points, "60.5 pt".
    [[nodiscard]] QString describe(ImagePx length) const;
    [[nodiscard]] std::optional<QString> readingSummary() const;
    [[nodiscard]] std::optional<QString> hoverSummary() const;
    [[nodiscard]] std::optional<QString> contrastSummary() const;

signals:
    void hoverColorChanged();
    void hoverPointChanged();
    void readingChanged();
    void comparisonChanged();
    void showLogicalPointsChanged();

private:
    void setHoverColor(std::optional<RGBA8> color);
    void setHoverPoint(std::optional<ImagePoint> point);
    [[nodiscard]] QString colorText(RGBA8 color) const;
    std::optional<QString> copy(std::optional<RGBA8> color);

    DocumentStore& store_;
    TextClipboard& clipboard_;
    std::optional<RGBA8> hoverColor_;
    std::optional<ImagePoint> hoverPoint_;
    std::optional<RulerReading> reading_;
    std::optional<Comparison> comparison_;
    bool showLogicalPoints_ = false;
    ColorFormat format_ = ColorFormat::hex;
    std::optional<PixelBuffer> buffer_;
    // The raster the buffer was read from, so that a revision that left the pixels alone (a selection,
    // an annotation edit) reuses it.
    std::optional<RasterImage> bufferSource_;
    std::int64_t bufferRevision_ = -1;
};

} // namespace kp
