/*
 * Renders a shot on a larger canvas and converts the decoration's settings to and from JSON.
 * Rendering starts with the margin, which fixes the canvas size, then paints from back to front:
 * the background, the shadow if there is one, and the shot clipped to rounded corners. The shadow
 * is the shot's own outline filled into an alpha mask, moved down and blurred, so outline, shadow
 * and clip share one shape.
 */
#include "KPDocument/Backdrop.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kp {

// NaN needs its own test, because it compares false with 0 and would pass as a valid fraction. The
// result is a whole number, so the shot lands on whole canvas pixels: 0.06 of a 1000 by 501 shot
// is 30.06, which gives 30.
ImagePx Backdrop::padding(const ImageSize& shotSize) const {
    const double fraction = std::isnan(paddingFraction) || paddingFraction < 0 ? 0.0 : paddingFraction;
    const auto shorter = double(std::min(shotSize.pixelWidth(), shotSize.pixelHeight()));
    // std::round rounds halves away from zero.
    return std::round(fraction * shorter);
}

namespace {

// One box pass of the given radius over a line of n values spaced stride apart; outside is 0.
void boxPass(std::uint8_t* line, int n, std::ptrdiff_t stride, int radius,
             std::vector<std::uint8_t>& scratch) {
    // The pass writes its result over its input, and later windows still need the old values, so
    // it reads from a copy.
    scratch.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        scratch[std::size_t(i)] = line[i * stride];
    const int width = 2 * radius + 1;
    // The first window is centred on index 0; its left half lies outside the line and adds
    // nothing.
    int sum = 0;
    for (int i = 0; i <= std::min(radius, n - 1); ++i)
        sum += scratch[std::size_t(i)];
    for (int i = 0; i < n; ++i) {
        // Adding half the width rounds to nearest: with radius 1, the values 0, 255, 0 each become
        // (255 + 1) / 3 = 85. The divisor stays the full width at the ends too, so the shadow
        // fades there. The sum is at most 255 times the width, so the result fits a byte.
        line[i * stride] = std::uint8_t((sum + width / 2) / width);
        // Slides the window on by one without summing it again. With radius 2 at i = 4 it covers 2
        // to 6; 7 enters and 2 leaves.
        const int entering = i + radius + 1;
        const int leaving = i - radius;
        if (entering < n) sum += scratch[std::size_t(entering)];
        if (leaving >= 0) sum -= scratch[std::size_t(leaving)];
    }
}

// Three box passes each way approximate a Gaussian; the blur value is taken as twice its deviation.
void blurAlpha(QImage& mask, double blur) {
    const double sigma = blur / 2.0;
    // Three boxes of radius r have a combined variance of r * r + r; solving that for the wanted
    // sigma squared gives this formula. A blur of 18 means sigma 9, which yields 8.51 and so
    // radius 9.
    const int radius = std::max(0, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    if (radius == 0) return;
    std::vector<std::uint8_t> scratch;
    const int w = mask.width();
    const int h = mask.height();
    // Rows can be padded, so going down a column steps by the row's byte length, not by its width.
    const std::ptrdiff_t bpl = mask.bytesPerLine();
    std::uint8_t* bits = mask.bits();
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            boxPass(bits + y * bpl, w, 1, radius, scratch);
        for (int x = 0; x < w; ++x)
            boxPass(bits + x, h, bpl, radius, scratch);
    }
}

} // namespace

RasterImage Backdrop::apply(const RasterImage& shot) const {
    const std::int64_t w = shot.size().pixelWidth();
    const std::int64_t h = shot.size().pixelHeight();
    if (w <= 0 || h <= 0) return shot;
    const double p = padding(shot.size()).value;
    // Doubles let a huge margin reach the limit check below instead of overflowing an integer.
    const double cw = double(w) + 2 * p;
    const double ch = double(h) + 2 * p;
    if (cw > std::numeric_limits<int>::max() || ch > std::numeric_limits<int>::max()) return shot;
    QImage canvas(int(cw), int(ch), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull()) return shot;

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    // The new canvas holds uninitialised pixels. Source mode replaces them, so a translucent
    // background is stored as it is and not blended with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (const auto* gradient = std::get_if<Gradient>(&background)) {
        QLinearGradient fill(0, 0, 0, ch);
        fill.setColorAt(0, gradient->from.toQColor());
        fill.setColorAt(1, gradient->to.toQColor());
        fill.setSpread(QGradient::PadSpread);
        painter.fillRect(QRectF(0, 0, cw, ch), fill);
    } else {
        painter.fillRect(QRectF(0, 0, cw, ch), std::get<Solid>(background).color.toQColor());
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // A rounded rectangle cannot have corners larger than half its shorter side: shrink the radius
    // to fit small shots.
    const double radius = std::clamp(cornerRadius, 0.0, double(std::min(w, h)) / 2.0);
    const QRectF shotRect(p, p, double(w), double(h));
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    outline.addRoundedRect(shotRect, radius, radius);

    if (shadowRadius > 0 && shadowOpacity > 0) {
        QImage mask(canvas.size(), QImage::Format_Alpha8);
        if (!mask.isNull()) {
            mask.fill(0);
            {
                // The inner block ends this painter before blurAlpha writes to the mask's bytes
                // directly.
                QPainter maskPainter(&mask);
                maskPainter.setRenderHint(QPainter::Antialiasing);
                maskPainter.setOpacity(std::min(shadowOpacity, 1.0));
                // The shadow drops by 18% of the margin: 9 pixels for a margin of 50.
                maskPainter.fillPath(outline.translated(0, 0.18 * p), Qt::black);
            }
            blurAlpha(mask, shadowRadius);
            // An alpha-only image draws as black with that alpha.
            painter.drawImage(0, 0, mask);
        }
        painter.fillPath(outline, Qt::black);
    }

    painter.save();
    painter.setClipPath(outline);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shotRect, shot.qImage());
    painter.restore();
    // The painter must let go of the canvas before it is moved into the result.
    painter.end();
    return RasterImage(std::move(canvas), shot.pixelScale());
}

void to_json(nlohmann::ordered_json& j, const Backdrop::RGBA& c) {
    j = nlohmann::ordered_json{{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}};
}

void from_json(const nlohmann::ordered_json& j, Backdrop::RGBA& c) {
    c = {j.at("r").get<double>(), j.at("g").get<double>(), j.at("b").get<double>(), j.at("a").get<double>()};
}

void to_json(nlohmann::ordered_json& j, const Backdrop::Background& b) {
    if (const auto* gradient = std::get_if<Backdrop::Gradient>(&b)) {
        j = nlohmann::ordered_json{{"gradient", {{"from", gradient->from}, {"to", gradient->to}}}};
    } else {
        j = nlohmann::ordered_json{{"solid", {{"_0", std::get<Backdrop::Solid>(b).color}}}};
    }
}

void from_json(const nlohmann::ordered_json& j, Backdrop::Background& b) {
    const bool solid = j.is_object() && j.contains("solid");
    const bool gradient = j.is_object() && j.contains("gradient");
    // The flags are equal when both keys or neither are present, or when the value is no object.
    if (solid == gradient) {
        throw nlohmann::ordered_json::type_error::create(302, "Invalid number of keys found, expected one.",
                                                         &j);
    }
    if (solid) {
        b = Backdrop::Solid{j.at("solid").at("_0").get<Backdrop::RGBA>()};
    } else {
        const auto& g = j.at("gradient");
        b = Backdrop::Gradient{g.at("from").get<Backdrop::RGBA>(), g.at("to").get<Backdrop::RGBA>()};
    }
}

void to_json(nlohmann::ordered_json& j, const Backdrop& b) {
    j = nlohmann::ordered_json{{"paddingFraction", b.paddingFraction},
                               {"cornerRadius", b.cornerRadius},
                               {"shadowRadius", b.shadowRadius},
                               {"shadowOpacity", b.shadowOpacity},
                               {"background", b.background}};
}

void from_json(const nlohmann::ordered_json& j, Backdrop& b) {
    // A missing key or wrong type throws before the assignment, so b keeps its old value.
    b = Backdrop{j.at("paddingFraction").get<double>(), j.at("cornerRadius").get<double>(),
                 j.at("shadowRadius").get<double>(), j.at("shadowOpacity").get<double>(),
                 j.at("background").get<Backdrop::Background>()};
}

} // namespace kp
