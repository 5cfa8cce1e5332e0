/*
 * Checks that concealing an area leaves no readable detail and that the filters behind it are
 * exact. A dense test picture goes through ConcealRenderer::patch in each mode, and the helpers
 * then measure how far pixels differ from their mean or from their neighbours. Broken filters are
 * passed in to check that the patch falls back to a flat colour. The fast filters are compared
 * with slow versions written straight from their definition. ConcealBody itself holds just the
 * rectangle, mode and intensity, and draws a guide, so its tests cover geometry and editing.
 */
#include "KPAnnotations/ConcealBody.h"
#include "KPAnnotations/ConcealFilters.h"
#include "KPAnnotations/ConcealRenderer.h"
#include "KPAnnotations/TextRenderer.h"
#include "RenderProbe.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kp {
namespace {

using test::style;

// White with black text lines and a 1-pixel checkerboard band: as much high-contrast detail as an
// area can hold.
RasterImage secretDocument(int width, int height) {
    // The height must be at least 6, or the band at the bottom would start at a negative row.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A line is drawn where 14 more pixels fit below y. A height of 120 gives six lines, at y = 4,
    // 22, 40, 58, 76 and 94.
    for (int y = 4; y + 14 < height; y += 18) {
        TextRenderer::draw("PASSWORD hunter2 4111-1111", QPointF(2, y), 12, Qt::black, painter);
    }
    // Painting has to end before the pixels are set directly and the image is handed on, so that
    // no painter is active on it by then.
    painter.end();
    // The band fills the last six rows, 114 to 119 at a height of 120. A test below conceals
    // exactly that strip, so the two must change together.
    for (int y = height - 6; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, (x + y) % 2 ? Qt::black : Qt::white);
    }
    return RasterImage(image, PixelScale(1));
}

// The largest difference, over all pixels and components, from the mean of the rectangle.
int maxDeviationFromMean(const QImage& image, const QRect& r) {
    // Two passes are needed, because the mean must be known before a pixel can be compared with
    // it. The rectangle has to lie within the image.
    double sums[4] = {};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sums[0] += qRed(p), sums[1] += qGreen(p), sums[2] += qBlue(p), sums[3] += qAlpha(p);
        }
    }
    const double n = double(r.width()) * r.height();
    int worst = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int c[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
            // A result of 0 proves a single colour. Two different whole values are at least 1
            // apart, so one of them is at least 0.5 from the mean, and lround takes 0.5 up to 1.
            for (int i = 0; i < 4; ++i)
                worst = std::max(worst, int(std::lround(std::abs(c[i] - sums[i] / n))));
        }
    }
    return worst;
}

// The largest difference of one component between horizontally or vertically adjacent pixels.
int maxNeighbourDifference(const QImage& image) {
    int worst = 0;
    const auto component = [&](int x, int y, int c) {
        const QRgb p = image.pixel(x, y);
        return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : c == 2 ? qBlue(p) : qAlpha(p);
    };
    // Looking right and down is enough to compare each adjacent pair once. The last column and row
    // have no such neighbour, and an image of one pixel gives 0.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            for (int c = 0; c < 4; ++c) {
                if (x + 1 < image.width())
                    worst = std::max(worst, std::abs(component(x, y, c) - component(x + 1, y, c)));
                if (y + 1 < image.height())
                    worst = std::max(worst, std::abs(component(x, y, c) - component(x, y + 1, c)));
            }
        }
    }
    return worst;
}

TEST(ConcealMode, TextsAndFlags) {
    EXPECT_EQ(label(ConcealMode::solid), "Solid block");
    EXPECT_EQ(rawValue(ConcealMode::textOnly), "textOnly");
    // Raw values are matched with their case, and an unknown one gives nullopt instead of some
    // default mode.
    EXPECT_EQ(fromRawValue<ConcealMode>("Blur"), std::nullopt);
    EXPECT_TRUE(isTextTargeted(ConcealMode::textOnly));
    EXPECT_FALSE(isIrreversible(ConcealMode::blur));
    EXPECT_TRUE(isIrreversible(ConcealMode::pixelate) && isIrreversible(ConcealMode::solid));
}

TEST(ConcealBody, HitDirtyBoundsAndEdits) {
    const ConcealBody body(ImageRect(10, 10, 20, 20), ConcealMode::blur, 7);
    // (8, 8) is 2.83 from the corner, within the handle reach of 1.5 × 2 = 3. Away from the
    // corners the rectangle grows by the tolerance to 8 through 32, with the left edge included
    // and the right edge not.
    EXPECT_EQ(body.hitTest({8, 8}, 2, style(9)),
              HitResult::handle(HandleRole::corner(HandleRole::Corner::topLeft)));
    EXPECT_EQ(body.hitTest({8, 20}, 2, style(9)), HitResult::body());
    EXPECT_EQ(body.hitTest({31.9, 20}, 2, style(9)), HitResult::body());
    EXPECT_EQ(body.hitTest({32, 20}, 2, style(9)), std::nullopt);
    // The margin is 4 whatever the stroke width, since the body paints no stroke of that width: 10
    // - 4 = 6 and 20 + 8 = 28.
    EXPECT_EQ(body.dirtyBounds(style(50)), ImageRect(6, 6, 28, 28));
    // The opposite corner (10, 10) stays put, so the size becomes 40 - 10 by 15 - 10. Mode and
    // intensity must come through the edit unchanged.
    const ConcealBody resized =
        body.applying({HandleRole::corner(HandleRole::Corner::bottomRight), {40, 15}}, style(1));
    EXPECT_EQ(resized, ConcealBody(ImageRect(10, 10, 30, 5), ConcealMode::blur, 7));
}

TEST(ConcealBody, DrawsOnlyAnEditingGuide) {
    const ConcealBody body(ImageRect(5, 5, 30, 20), ConcealMode::pixelate, 12);
    const QImage editing = test::render(body, style(4), 40, 30);
    EXPECT_NEAR(test::alphaAt(editing, 5, 5), 128, 40); // dashed, white at 0.5
    EXPECT_EQ(test::alphaAt(editing, 20, 15), 0);       // never the concealing pixels
    // With the last argument true the guide is left out too, so nothing of the body may reach the
    // canvas.
    EXPECT_TRUE(test::clearOutside(test::render(body, style(4), 40, 30, true), 0, 0, 0, 0));
}

TEST(ConcealRenderer, AreaIsTheWholePixelsInsideTheImage) {
    const RasterImage base = secretDocument(100, 100);
    struct Case {
        ImageRect rect;
        std::optional<ImageRect> area;
    } cases[] = {
        {ImageRect(-10, -10, 30, 30), ImageRect(0, 0, 20, 20)},
        {ImageRect(10.4, 10.6, 5.2, 5.2), ImageRect(10, 10, 6, 6)},
        {ImageRect(200, 200, 10, 10), std::nullopt},
        {ImageRect(10, 10, 0, 5), std::nullopt},
    };
    // Edges are rounded outwards and then cut to the image: 10.4 goes down to 10 and 10.4 + 5.2 =
    // 15.6 goes up to 16, giving 6 pixels. Rounding inwards would leave partly covered pixels
    // readable. An area that is empty or outside the image gives no patch in any mode.
    for (const Case& c : cases) {
        for (const ConcealMode mode : allCases<ConcealMode>) {
            const auto patch = ConcealRenderer::patch(ConcealBody(c.rect, mode, 4), base);
            ASSERT_EQ(patch.has_value(), c.area.has_value()) << c.rect.description();
            if (!patch) continue;
            EXPECT_EQ(patch->rect, *c.area);
            EXPECT_EQ(patch->image.size(), c.area->size);
        }
    }
}

TEST(ConcealRenderer, NoDetailOfTextSurvives) {
    test::requireAnnotationFont();
    const RasterImage base = secretDocument(240, 120);
    const ImageRect all(0, 0, 240, 120);

    // Blur at the editor's default intensity: no edge of a letter survives (a black-on-white edge
    // goes from 0 to 255 in one pixel; blurred, neighbours differ by a few levels at most), and the
    // 1-pixel checkerboard band becomes flat.
    const auto blurred = ConcealRenderer::patch(ConcealBody(all, ConcealMode::blur, 12), base);
    ASSERT_TRUE(blurred);
    EXPECT_LE(maxNeighbourDifference(blurred->image.qImage()), 9);
    // The band gets a patch of its own, so its flatness is measured without the text lines. Half
    // its pixels are black and half white, and the blur must bring them all to within 2 levels of
    // their mean.
    const auto band =
        ConcealRenderer::patch(ConcealBody(ImageRect(0, 114, 240, 6), ConcealMode::blur, 12), base);
    ASSERT_TRUE(band);
    EXPECT_LE(maxDeviationFromMean(band->image.qImage(), QRect(0, 0, 240, 6)), 2);

    // Pixelate and text-only: within every block a single colour.
    for (const ConcealMode mode : {ConcealMode::pixelate, ConcealMode::textOnly}) {
        const auto blocks = ConcealRenderer::patch(ConcealBody(all, mode, 12), base);
        ASSERT_TRUE(blocks);
        // 240 and 120 are multiples of 12, so the grid is 20 by 10 whole blocks and starts at the
        // corner of the patch. Another size or intensity would need the cut blocks at the edges
        // handled here.
        for (int by = 0; by < 120; by += 12) {
            for (int bx = 0; bx < 240; bx += 12) {
                ASSERT_EQ(maxDeviationFromMean(blocks->image.qImage(), QRect(bx, by, 12, 12)), 0)
                    << bx << "," << by;
            }
        }
    }

    // Solid: one opaque colour, the area's average.
    const auto solid = ConcealRenderer::patch(ConcealBody(all, ConcealMode::solid, 0), base);
    ASSERT_TRUE(solid);
    EXPECT_EQ(maxDeviationFromMean(solid->image.qImage(), QRect(0, 0, 240, 120)), 0);
    EXPECT_EQ(qAlpha(solid->image.qImage().pixel(0, 0)), 255);
    const auto average = ConcealRenderer::averageColor(base.qImage());
    ASSERT_TRUE(average);
    // averageColor gives components from 0 to 1, hence the factor 255. The tolerance of 0.5 is
    // what rounding to a whole level can cost.
    EXPECT_NEAR(qRed(solid->image.qImage().pixel(0, 0)), average->r * 255, 0.5);
}

TEST(ConcealRenderer, TextOnlyGivesThePixelsOfPixelate) {
    const RasterImage base = secretDocument(64, 40);
    // 50 and 30 are not multiples of 7, so the comparison also covers the cut blocks, 1 pixel wide
    // at the right and 2 high at the bottom.
    const ImageRect rect(3, 3, 50, 30);
    const auto text = ConcealRenderer::patch(ConcealBody(rect, ConcealMode::textOnly, 7), base);
    const auto pixels = ConcealRenderer::patch(ConcealBody(rect, ConcealMode::pixelate, 7), base);
    ASSERT_TRUE(text && pixels);
    EXPECT_EQ(text->image.qImage(), pixels->image.qImage());
}

TEST(ConcealRenderer, IntensityHasLowerLimits) {
    const RasterImage base = secretDocument(40, 40);
    const ImageRect rect(0, 0, 40, 40);
    // The patch is used without a check because the rectangle fills the image, so there is an area
    // to conceal for any intensity.
    const auto block = [&](double intensity) {
        return ConcealRenderer::patch(ConcealBody(rect, ConcealMode::pixelate, intensity), base)
            ->image.qImage();
    };
    EXPECT_EQ(block(0.5), ConcealFilters::pixellate(base.qImage(), 2));
    // NaN fails every ordinary comparison, so it needs care to end up at the lower limit of 2 like
    // 0.5 does.
    EXPECT_EQ(block(std::nan("")), ConcealFilters::pixellate(base.qImage(), 2));
    // The size has to be limited while it is still a double, since converting 1e300 to int is
    // undefined.
    EXPECT_EQ(block(1e300), ConcealFilters::pixellate(base.qImage(), 40)); // one block over the area
    const auto blur = [&](double intensity) {
        return ConcealRenderer::patch(ConcealBody(rect, ConcealMode::blur, intensity), base)->image.qImage();
    };
    EXPECT_EQ(blur(0), ConcealFilters::gaussianBlur(base.qImage(), 1));
    // An infinite intensity has to end in one flat colour, not in a failed patch or endless
    // windows.
    EXPECT_EQ(maxDeviationFromMean(blur(std::numeric_limits<double>::infinity()), QRect(0, 0, 40, 40)), 0);
}

TEST(ConcealRenderer, SolidIgnoresTheAreasAlpha) {
    QImage clear(10, 10, QImage::Format_RGBA8888_Premultiplied);
    // Filling premultiplies the colour, so red is stored as 255 × 128 / 255 = 128. Dividing the
    // alpha out again would give 255, which is how the check below tells the two apart.
    clear.fill(QColor(255, 0, 0, 128));
    const auto patch = ConcealRenderer::patch(ConcealBody(ImageRect(0, 0, 10, 10), ConcealMode::solid, 0),
                                              RasterImage(clear, PixelScale(1)));
    ASSERT_TRUE(patch);
    const QRgb p = patch->image.qImage().pixel(5, 5);
    EXPECT_EQ(qAlpha(p), 255);
    EXPECT_NEAR(qRed(p), 128, 1); // the premultiplied red, taken as it is stored
}

TEST(ConcealRenderer, FailsClosedWhenAFilterCannotRun) {
    const RasterImage base = secretDocument(60, 40);
    // The first filter pixellates and takes a block size, the second blurs and takes a sigma. Null
    // images stand for a filter that could not produce a result.
    const ConcealRenderer::Filters broken{[](const QImage&, int) { return QImage(); },
                                          [](const QImage&, double) { return QImage(); }};
    const ConcealRenderer::Filters wrongSize{[](const QImage& s, int) { return s.copy(0, 0, 1, 1); },
                                             [](const QImage& s, double) {
                                                 return s.copy(); /* unaltered */
                                             }};
    // The expected colour is the mean of the concealed area alone. Averaging the whole picture
    // would give another value, as the area holds a different share of text and band.
    const auto average = ConcealRenderer::averageColor(base.qImage().copy(5, 5, 50, 30));
    ASSERT_TRUE(average);
    for (const ConcealMode mode : {ConcealMode::pixelate, ConcealMode::blur, ConcealMode::textOnly}) {
        const auto patch =
            ConcealRenderer::patch(ConcealBody(ImageRect(5, 5, 50, 30), mode, 8), base, broken);
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->rect, ImageRect(5, 5, 50, 30));
        EXPECT_EQ(maxDeviationFromMean(patch->image.qImage(), QRect(0, 0, 50, 30)), 0);
        EXPECT_EQ(qAlpha(patch->image.qImage().pixel(0, 0)), 255);
        EXPECT_NEAR(qGreen(patch->image.qImage().pixel(0, 0)), average->g * 255, 0.5);
    }
    // The pixellate filter returns a single pixel for an area of 50 × 30. Using it would leave the
    // rest of the area uncovered, so the size of a result must be checked and the flat colour used
    // instead.
    const auto shrunk = ConcealRenderer::patch(ConcealBody(ImageRect(5, 5, 50, 30), ConcealMode::pixelate, 8),
                                               base, wrongSize);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(maxDeviationFromMean(shrunk->image.qImage(), QRect(0, 0, 50, 30)), 0);
}

TEST(ConcealFilters, BoxWidthsApproximateTheGaussian) {
    for (const double sigma : {1.0, 2.5, 12.0, 100.0}) {
        double variance = 0;
        // A box of w equal weights has variance (w² - 1) / 12, and the variances of successive
        // boxes add up. For sigma 1 the widths 1, 1 and 3 give 8 / 12, a deviation of 0.82. Widths
        // are odd so that each window is centred on a pixel.
        for (const int w : ConcealFilters::boxWidths(sigma)) {
            EXPECT_EQ(w % 2, 1);
            variance += (double(w) * w - 1) / 12;
        }
        // Odd widths are coarse at small sigma: 1, 1 and 3 stand for sigma 1.
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.2 + 0.03 * sigma) << sigma;
    }
}

TEST(ConcealFilters, BlurKeepsFlatAreasAndEdgesRepeat) {
    QImage flat(30, 20, QImage::Format_RGBA8888_Premultiplied);
    flat.fill(QColor(10, 200, 60));
    EXPECT_EQ(ConcealFilters::gaussianBlur(flat, 6), flat); // no darkening towards the borders

    // A white square spreads symmetrically over transparency.
    QImage big(41, 41, QImage::Format_RGBA8888_Premultiplied);
    big.fill(Qt::transparent);
    for (int y = 10; y < 31; ++y)
        for (int x = 10; x < 31; ++x)
            big.setPixelColor(x, y, Qt::white);
    const QImage spread = ConcealFilters::gaussianBlur(big, 3);
    // The square covers 10 to 30, so its centre is 20 and the pixels at 15 and 25 mirror each
    // other. A window shifted by one pixel would make them differ.
    EXPECT_EQ(qAlpha(spread.pixel(15, 20)), qAlpha(spread.pixel(25, 20)));
    EXPECT_EQ(qAlpha(spread.pixel(20, 15)), qAlpha(spread.pixel(20, 25)));
    // The first white pixel's centre is half a pixel inside the old edge: Φ(0.5 / 3) of white.
    EXPECT_NEAR(qAlpha(spread.pixel(10, 20)), 144, 4);
    // Boxes reach a limited distance, unlike a true Gaussian. The centre is 11 pixels from the
    // nearest clear one and the corner 10 from the nearest white one, so both keep their exact
    // value.
    EXPECT_EQ(qAlpha(spread.pixel(20, 20)), 255);
    EXPECT_EQ(qAlpha(spread.pixel(0, 0)), 0);
}

TEST(ConcealFilters, PixellateAveragesEachBlockIncludingCutEdgeBlocks) {
    QImage image(5, 3, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::black);
    image.setPixelColor(4, 0, Qt::white); // alone in the cut column of block size 4 with rows 0-2
    const QImage blocks = ConcealFilters::pixellate(image, 4);
    EXPECT_EQ(qRed(blocks.pixel(0, 0)), 0);
    // The cut block holds 1 × 3 pixels and is divided by 3, not by the 16 of a whole block, which
    // would darken it to about 16.
    EXPECT_EQ(qRed(blocks.pixel(4, 2)), 85); // 255 / 3
    EXPECT_EQ(ConcealFilters::average(QImage()), std::nullopt);
}

// Noise with partly transparent pixels (premultiplied: no component above alpha), seen through a view
// whose rows are longer than its pixels, as a crop of a shot is.
struct NoiseView {
    // Has to live as long as view, which points into this buffer without owning it.
    QImage whole;
    QImage view; // of whole's pixels
};
NoiseView noiseView(int width, int height, std::uint32_t seed) {
    // The view starts 5 pixels in and 2 rows down, which leaves 4 columns and 1 row after it. A
    // filter that reads outside its source picks up foreign noise there and fails the comparison.
    QImage whole(width + 9, height + 3, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < whole.height(); ++y) {
        uchar* row = whole.scanLine(y);
        for (int x = 0; x < whole.width(); ++x) {
            // Every third column gets a random alpha and the others are opaque. The modulo of a
            // seeded mt19937 gives the same values on each platform, which the standard
            // distributions do not promise.
            const auto a = static_cast<uchar>(x % 3 ? 255 : random() % 256);
            row[4 * x + 3] = a;
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<uchar>(random() % (a + 1));
        }
    }
    QImage view(whole.constBits() + 2 * whole.bytesPerLine() + 5 * 4, width, height, whole.bytesPerLine(),
                QImage::Format_RGBA8888_Premultiplied);
    // The returned whole shares its buffer with the local one, so the pointer in view stays valid.
    // Writing to a shared QImage would move it to a new buffer.
    return {whole, view};
}

// The filters as they are defined, the slow way: every block's exact mean; every window's sum,
// pixels past the edges repeating the edge, divided in floats and rounded to nearest, three boxes
// in each direction, rows first.
QImage pixellatedByDefinition(const QImage& source, int block) {
    QImage out(source.size(), QImage::Format_RGBA8888_Premultiplied);
    for (int by = 0; by < source.height(); by += block) {
        for (int bx = 0; bx < source.width(); bx += block) {
            // Cuts the blocks at the right and bottom edges to the image, so that the mean below
            // counts existing pixels alone.
            const QRect cell = QRect(bx, by, block, block) & source.rect();
            std::uint64_t sums[4] = {};
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    for (int c = 0; c < 4; ++c)
                        sums[c] += source.constScanLine(y)[4 * x + c];
                }
            }
            // Adding n / 2 before the whole-number division rounds to nearest: a sum of 10 over 4
            // pixels gives 12 / 4 = 3, where plain division would give 2.
            const std::uint64_t n = std::uint64_t(cell.width()) * cell.height();
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    for (int c = 0; c < 4; ++c)
                        out.scanLine(y)[4 * x + c] = static_cast<uchar>((sums[c] + n / 2) / n);
                }
            }
        }
    }
    return out;
}

QImage blurredByDefinition(const QImage& source, double sigma) {
    const int w = source.width(), h = source.height();
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    // Copies row by row because the source's rows are longer than its pixels. After this a pixel's
    // place follows from the width alone.
    for (int y = 0; y < h; ++y)
        std::copy_n(source.constScanLine(y), w * 4, &pixels[std::size_t(y) * w * 4]);
    const auto box = [&](int r, bool alongRows) {
        // The scale is a float on purpose: results are compared bit for bit, and doubles could
        // round some sums to another level.
        const float scale = 1.0f / static_cast<float>(2 * r + 1);
        std::vector<std::uint8_t> out(pixels.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    std::int64_t sum = 0;
                    for (int k = -r; k <= r; ++k) {
                        // Clamping repeats the border pixel. With r = 1 at x = 0 the window counts
                        // pixel 0 twice and pixel 1 once, so the divisor stays 2r + 1 everywhere.
                        const int sx = alongRows ? std::clamp(x + k, 0, w - 1) : x;
                        const int sy = alongRows ? y : std::clamp(y + k, 0, h - 1);
                        sum += pixels[(std::size_t(sy) * w + sx) * 4 + c];
                    }
                    out[(std::size_t(y) * w + x) * 4 + c] =
                        static_cast<std::uint8_t>(std::min(static_cast<float>(sum) * scale + 0.5f, 255.0f));
                }
            }
        }
        // The input is replaced once the pass is complete. Writing in place would feed blurred
        // pixels into the windows that follow.
        pixels = std::move(out);
    };
    // Each pass rounds to 8 bits, so the order of passes affects the result and must match the
    // filter's. A width of 1 gives r = 0 and changes nothing.
    for (const int width : ConcealFilters::boxWidths(sigma)) {
        box((width - 1) / 2, true);
        box((width - 1) / 2, false);
    }
    QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        std::copy_n(&pixels[std::size_t(y) * w * 4], w * 4, out.scanLine(y));
    return out;
}

TEST(ConcealFilters, GiveThePixelsOfTheirDefinition) {
    struct Case {
        int width, height;
    };
    // One pixel, a row, a column, and areas narrower and wider than the widest window.
    const Case sizes[] = {{1, 1}, {37, 1}, {1, 23}, {5, 9}, {61, 44}, {130, 17}};
    std::uint32_t seed = 1;
    for (const Case& size : sizes) {
        // The named NoiseView keeps the buffer alive for the whole round, as source refers to its
        // view. Each size gets its own seed, so a failure can be repeated.
        const NoiseView noise = noiseView(size.width, size.height, seed++);
        const QImage& source = noise.view;
        // A block of 40 is larger than several of the areas, which then form a single cut block.
        for (const int block : {2, 3, 7, 14, 40}) {
            EXPECT_EQ(ConcealFilters::pixellate(source, block), pixellatedByDefinition(source, block))
                << size.width << " x " << size.height << ", block " << block;
        }
        for (const double sigma : {1.0, 2.5, 6.0, 14.0}) {
            EXPECT_EQ(ConcealFilters::gaussianBlur(source, sigma), blurredByDefinition(source, sigma))
                << size.width << " x " << size.height << ", sigma " << sigma;
        }
    }
}

} // namespace
} // namespace kp
