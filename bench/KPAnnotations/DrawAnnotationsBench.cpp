// Drawing a busy document: 500 annotations of the six kinds onto a 2880 × 1800 image (a 1440 × 900
// display at scale 2), as the renderer does for every export and every full canvas redraw.
#include "../BenchMain.h"
#include "AnnotationFont.h"
#include "KPAnnotations/LineBody.h"
#include "KPAnnotations/OvalBody.h"
#include "KPAnnotations/RectangleBody.h"
#include "KPAnnotations/RulerBody.h"
#include "KPAnnotations/SpotlightBody.h"
#include "KPAnnotations/TextBody.h"
#include "KPAnnotations/TextRenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace kp;

// Builds a list of styles paired with draw calls before timing starts, then replays it in order
// onto one reused image in every iteration. The mixed and the single-kind benchmark share the
// builder and the timed loop and differ only in the kinds they pass. The random numbers for an
// item are drawn before its kind is looked at, so item i has the same style and points whichever
// kind it is drawn as.
constexpr int imageWidth = 2880;
constexpr int imageHeight = 1800;

struct Item {
    AnnotationStyle style;
    std::function<void(QPainter&, const AnnotationStyle&, const RenderContext&)> draw;
};

// The lambda keeps its own copy of the body, so the item stays valid after the builder's locals
// are gone, and bodies of different types fit one vector.
template <AnnotationBody B> Item item(B body, AnnotationStyle style) {
    return {style,
            [body](QPainter& p, const AnnotationStyle& s, const RenderContext& r) { body.draw(p, s, r); }};
}

// A fixed seed: every run draws the same document. kinds selects which of the six kinds take part.
std::vector<Item> document(int count, std::vector<AnnotationKind> kinds) {
    std::mt19937 random(20260101);
    std::uniform_real_distribution<double> x(0, imageWidth), y(0, imageHeight), extent(20, 400), unit(0, 1);
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Kinds take turns, so kinds must not be empty. With all six, 500 items make 83 full
        // rounds and two more: 84 lines, 84 rectangles and 83 of each other kind.
        const AnnotationKind kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
        // Dash changes with each item and fill after every three, so items 0 to 8 cover nine
        // different pairs. The random values lie between 2 and 8 and between 18 and 48.
        AnnotationStyle style{RGBAColor::palette[static_cast<std::size_t>(i) % 7],
                              2 + 6 * unit(random),
                              allCases<StrokeDash>[static_cast<std::size_t>(i) % 3],
                              allCases<FillMode>[static_cast<std::size_t>(i / 3) % 3],
                              18 + 30 * unit(random),
                              1};
        const ImagePoint a(x(random), y(random));
        // Taking 200 off an extent of 20 to 400 gives -180 to 200, so b can lie on any side of a.
        const ImagePoint b = a + ImageVector(extent(random) - 200, extent(random) - 200);
        const ImageRect box(a, ImageSize(extent(random), extent(random)));
        switch (kind) {
        case AnnotationKind::line:
            items.push_back(item(LineBody(a, b), style));
            break;
        case AnnotationKind::rectangle:
            // In the mix, rectangles fall on i = 1, 7, 13 and so on, all odd, and get 8; drawn
            // alone they alternate between 0 and 8.
            items.push_back(item(RectangleBody(box, i % 2 ? 8 : 0), style));
            break;
        case AnnotationKind::oval:
            items.push_back(item(OvalBody(box), style));
            break;
        case AnnotationKind::spotlight:
            items.push_back(
                item(SpotlightBody(
                         box, i % 2 ? SpotlightBody::Shape::ellipse : SpotlightBody::Shape::rectangle, 0.1),
                     style));
            break;
        case AnnotationKind::text:
            items.push_back(item(TextBody(QStringLiteral("Label %1: check this").arg(i), a,
                                          i % 2 ? std::optional<ImagePoint>(b) : std::nullopt, i % 3 == 0),
                                 style));
            break;
        default:
            items.push_back(item(RulerBody(a, b, RulerBody::Unit::pixels), style));
            break;
        }
    }
    return items;
}

void drawDocument(benchmark::State& state, const std::vector<Item>& items) {
    QImage image(imageWidth, imageHeight, QImage::Format_RGBA8888_Premultiplied);
    const RenderContext context{PixelScale(2), true, ImageRect(0, 0, imageWidth, imageHeight)};
    for (auto _ : state) {
        // Clearing inside the timed loop starts each pass from the same white pixels, so its cost
        // is part of the result.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Item& it : items)
            it.draw(painter, it.style, context);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["annotations"] = static_cast<double>(items.size());
}

// The order matters: BM_Draw500OfKind uses its argument as an index here, from 0 for line to 5 for
// ruler.
const std::vector<AnnotationKind> allSix{AnnotationKind::line, AnnotationKind::rectangle,
                                         AnnotationKind::oval, AnnotationKind::spotlight,
                                         AnnotationKind::text, AnnotationKind::ruler};

void BM_Draw500Mixed(benchmark::State& state) {
    drawDocument(state, document(500, allSix));
}
BENCHMARK(BM_Draw500Mixed)->Unit(benchmark::kMillisecond);

// The same count of one kind each, to see where the time of the mix goes.
void BM_Draw500OfKind(benchmark::State& state) {
    const AnnotationKind kind = allSix[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(rawValue(kind)));
    drawDocument(state, document(500, {kind}));
}
BENCHMARK(BM_Draw500OfKind)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

// The font check runs once the application exists; when it fails, the program returns 1 and no
// benchmark runs.
int main(int argc, char** argv) {
    return kp::bench::main<QGuiApplication>(argc, argv, kp::bench::Platform::offscreen,
                                            kp::bench::annotationFontMissing);
}
