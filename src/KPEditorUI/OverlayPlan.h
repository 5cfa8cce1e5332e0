#pragma once

#include "KPAnnotations/OrderedAnnotations.h"
#include "KPGeometry/CanvasTransform.h"
#include "KPImaging/RasterImage.h"
#include "KPRender/RenderPlan.h"
#include "KPRender/RenderServices.h"

#include <QRegion>

#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

class QPainter;

namespace kp {

// What an overlay view draws its annotations from, kept between repaints. Filtering a concealment's
// patch and cutting a magnifier's inset do not depend on the zoom or the pan, so they are worked out again
// only when an annotation that contributes to the drawing changes, not on every repaint or every step of
// a drag of another annotation. Annotations that are skipped and cannot show through a drawn magnifier
// contribute nothing and play no part.
class OverlayPlan final {
public:
    OverlayPlan() = default;
    OverlayPlan(const OverlayPlan&) = delete;
    OverlayPlan& operator=(const OverlayPlan&) = delete;

    // Draws the annotations, less those in skipping, as the editor shows them; the painter's user space
    // is the view's, and only what can reach `dirty` (in view points) is drawn.
    void draw(QPainter& painter, const CanvasTransform& transform, const OrderedAnnotations& annotations,
              const std::optional<RasterImage>& baseImage, PixelScale pixelScale,
              const std::unordered_set<AnnotationID>& skipping, const QRegion& dirty);

    // draw() in two steps: bring the plan up to date with what it draws from, then paint it.
    void prepare(const OrderedAnnotations& annotations, const std::optional<RasterImage>& baseImage,
                 PixelScale pixelScale, const std::unordered_set<AnnotationID>& skipping);
    void paint(QPainter& painter, const CanvasTransform& transform, const QRegion& dirty) const;

    // How often the plan has been worked out: once per change of what it draws from.
    [[nodiscard]] int builds() const { return builds_; }
    // Changes whenever what the plan draws changes, to nothing included: pixels kept from an earlier
    // paint at the same revision and transform are still right.
    [[nodiscard]] int revision() const { return revision_; }
    // The narrowest style stroke width among the annotations drawn, in image pixels; infinite when none is.
    [[nodiscard]] double narrowestStroke() const { return drawsNothing_ ? infinity : narrowestStroke_; }
    // Whether paint() draws nothing at all, as prepare() last found.
    [[nodiscard]] bool drawsNothing() const { return drawsNothing_; }

private:
    struct Inputs {
        std::vector<Annotation> contributing; // in drawing order
        std::unordered_set<AnnotationID> skipping;
        qint64 baseKey = 0;
        bool hasBase = false;
        double pixelScale = 0;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    RenderServices services_;
    std::optional<Inputs> inputs_;
    std::optional<RenderPlan> plan_;
    static constexpr double infinity = std::numeric_limits<double>::infinity();
    double narrowestStroke_ = infinity;
    int builds_ = 0;
    int revision_ = 0;
    bool drawsNothing_ = true;
};

} // namespace kp
