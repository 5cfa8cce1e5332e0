#include "KPRender/AnnotationRenderer.h"

#include "KPRender/RenderPlan.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace kp {

std::optional<QString> FlattenedImage::notice() const {
    if (textSearchFailures.empty()) return std::nullopt;
    const QString reason = QString::fromStdString(textSearchFailures.front().error.message());
    if (textSearchFailures.size() == 1) {
        return QStringLiteral("The text under a text-only concealment could not be found, so all of its area "
                              "is hidden. %1")
            .arg(reason);
    }
    return QStringLiteral(
               "The text under %1 text-only concealments could not be found, so all of their areas "
               "are hidden. %2")
        .arg(textSearchFailures.size())
        .arg(reason);
}

namespace AnnotationRenderer {

std::vector<TextSearchFailure> draw(const OrderedAnnotations& annotations,
                                    const std::optional<RasterImage>& baseImage, QPainter& painter,
                                    const RenderContext& render,
                                    const std::unordered_set<AnnotationID>& skipping,
                                    const RenderServices& services) {
    const RenderPlan plan(annotations, baseImage, render, skipping, services);
    plan.paint(painter);
    return plan.textSearchFailures();
}

std::expected<FlattenedImage, RenderError> flatten(const ShotDocument& document,
                                                   const RenderServices& services) {
    RasterImage base = document.render();
    if (document.annotations.isEmpty()) return FlattenedImage{std::move(base), {}};

    const QImage& pixels = base.qImage();
    const int width = pixels.width();
    const int height = pixels.height();
    if (width <= 0 || height <= 0) return std::unexpected(RenderError::emptyImage());

    QImage output = services.allocate(width, height);
    if (output.isNull() || output.width() != width || output.height() != height ||
        output.format() != QImage::Format_RGBA8888_Premultiplied) {
        return std::unexpected(RenderError::couldNotAllocate(width, height));
    }
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(output.scanLine(y), pixels.constScanLine(y), rowBytes);
    output.setColorSpace(pixels.colorSpace());

    const RenderContext render{base.pixelScale(), true, ImageRect(0.0, 0.0, double(width), double(height))};
    const RenderPlan plan(document.annotations, base, render, {}, services);
    if (plan.error()) return std::unexpected(*plan.error());

    // Each tile is a view of the output's own rows, so nothing is copied back afterwards.
    const int tile = std::max(1, services.tileSize);
    const bool tiled = width > tile || height > tile;
    uchar* bits = output.bits();
    const qsizetype stride = output.bytesPerLine();
    for (int top = 0; top < height; top += tile) {
        for (int left = 0; left < width; left += tile) {
            const int w = std::min(tile, width - left);
            const int h = std::min(tile, height - top);
            QImage view(bits + top * stride + qsizetype{left} * 4, w, h, stride,
                        QImage::Format_RGBA8888_Premultiplied);
            QPainter painter;
            if (view.isNull() || !painter.begin(&view)) return std::unexpected(RenderError::drawingFailed());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-left, -top);
            plan.paint(painter,
                       tiled ? std::optional(ImageRect(double(left), double(top), double(w), double(h)))
                             : std::nullopt);
        }
    }
    return FlattenedImage{RasterImage(std::move(output), base.pixelScale()), plan.textSearchFailures()};
}

} // namespace AnnotationRenderer
} // namespace kp
