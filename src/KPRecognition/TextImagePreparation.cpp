#include "KPRecognition/TextImagePreparation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kp {

namespace {

// Below this gray a pixel is dark: dark themes, title bars, coloured buttons (a saturated blue is about 96).
constexpr std::uint8_t kDark = 128;
// Below this gray a pixel is ink on a light ground: text, including its anti-aliased edge, and borders.
constexpr std::uint8_t kInk = 230;
// Text is rarely taller than this; a light area inside a dark one that is taller is a panel, not a glyph.
constexpr int kTallestGlyph = 64;

struct Component {
    int left = 0;
    int top = 0;
    int right = 0; // inclusive
    int bottom = 0;
    std::int64_t pixels = 0;

    [[nodiscard]] int width() const { return right - left + 1; }
    [[nodiscard]] int height() const { return bottom - top + 1; }
};

// The component that grows from a seed pixel already marked as taken: `spread(x, y, take)` calls
// take(nx, ny) for each neighbour of (x, y) that it marks as taken into the component.
template <typename Spread>
Component grow(int x, int y, std::vector<std::pair<int, int>>& stack, Spread spread) {
    Component c{x, y, x, y, 0};
    const auto take = [&stack](int nx, int ny) { stack.emplace_back(nx, ny); };
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++c.pixels;
        c.left = std::min(c.left, px);
        c.right = std::max(c.right, px);
        c.top = std::min(c.top, py);
        c.bottom = std::max(c.bottom, py);
        spread(px, py, take);
    }
    return c;
}

// 8-connected components of the pixels that satisfy `inside`, within the rectangle. `labels` holds, for
// each pixel of the whole image, 1 + the index of its component in the returned list, or 0.
template <typename Inside>
std::vector<Component> label(const GrayImage& image, int left, int top, int right, int bottom, Inside inside,
                             std::vector<std::int32_t>& labels) {
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
               static_cast<std::size_t>(x);
    };
    std::vector<Component> components;
    std::vector<std::pair<int, int>> stack;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (labels[index(x, y)] != 0 || !inside(image.at(x, y))) {
                continue;
            }
            const auto id = static_cast<std::int32_t>(components.size() + 1);
            labels[index(x, y)] = id;
            components.push_back(grow(x, y, stack, [&](int px, int py, const auto& take) {
                for (int ny = std::max(top, py - 1); ny <= std::min(bottom - 1, py + 1); ++ny) {
                    for (int nx = std::max(left, px - 1); nx <= std::min(right - 1, px + 1); ++nx) {
                        auto& l = labels[index(nx, ny)];
                        if (l == 0 && inside(image.at(nx, ny))) {
                            l = id;
                            take(nx, ny);
                        }
                    }
                }
            }));
        }
    }
    return components;
}

// A solid dark area big enough to hold text: a button, a bar, a dark panel. Glyphs are far less solid.
bool isDarkArea(const Component& c) {
    const auto area = static_cast<std::int64_t>(c.width()) * c.height();
    return c.width() >= 16 && c.height() >= 12 && c.pixels >= 400 && c.pixels * 10 >= area * 6;
}

// A flat run of colour that text lies on. Most are solid (a bar, a button, a field); but the ground that
// a window's panels lie on has holes as large as the panels, and is a ground all the same: wherever it
// lies, it must come out as the same white. It is larger in both directions than text is tall, which no
// stroke of a glyph is.
bool isFlatGround(const Component& c) {
    return isDarkArea(c) || (c.width() > kTallestGlyph && c.height() > kTallestGlyph && c.pixels >= 400);
}

bool touchesArea(const std::vector<std::int32_t>& labels, int width, int height, int x, int y,
                 std::int32_t id) {
    for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
            if (labels[static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(nx)] == id) {
                return true;
            }
        }
    }
    return false;
}

// Label planes as big as the image, kept per thread between calls: freshly mapped memory costs a page fault
// per page, which on a full screenshot is far more than the labelling itself.
std::vector<std::int32_t>* scratchPlanes() {
    thread_local std::vector<std::int32_t> planes[3];
    return planes;
}

std::vector<std::int32_t>& scratch(int which, std::size_t size) {
    auto& plane = scratchPlanes()[which];
    plane.assign(size, 0);
    return plane;
}

// Planes for up to a 5K screen are kept; a larger image's are given back at once.
constexpr std::size_t kKeptPlanePixels = 5120 * 2880;

void releaseLargePlanes() {
    for (int i = 0; i < 3; ++i) {
        auto& plane = scratchPlanes()[i];
        if (plane.capacity() > kKeptPlanePixels) {
            plane = {};
        }
    }
}

using Colour = std::array<int, 3>;

// The red, green and blue of one pixel of the view, whatever its layout.
Colour colourAt(const PixelView& view, int x, int y) {
    const std::uint8_t* p = view.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
    return view.layout() == PixelLayout::rgba ? Colour{p[0], p[1], p[2]} : Colour{p[2], p[1], p[0]};
}

int distance(const Colour& a, const Colour& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Neighbouring pixels of one flat ground differ by no more than this in any channel (gradients, dithering).
constexpr int kFlat = 10;
// Ink differs from the ground around it by more than this in some channel; below lie shades of the ground.
constexpr int kFaintest = 24;
// How fast ink darkens past that: a channel 64 levels further from the ground is fully dark.
constexpr int kInkGain = 4;

// Whether the glyph-sized light shapes of an area hold text: at least two of them side by side on one line.
// A large bold glyph is itself a solid dark area, and the shapes it encloses are its counters (those of
// "B", "8" or "g" stand one above the other); turning it white and its counters dark would erase the glyph
// and write marks that are not on the screen.
bool holdsALine(const std::vector<Component>& shapes, const std::vector<bool>& glyphs) {
    for (std::size_t a = 0; a < shapes.size(); ++a) {
        if (!glyphs[a]) {
            continue;
        }
        for (std::size_t b = a + 1; b < shapes.size(); ++b) {
            if (!glyphs[b]) {
                continue;
            }
            const Component& p = shapes[a];
            const Component& q = shapes[b];
            const int overlap = std::min(p.bottom, q.bottom) - std::max(p.top, q.top) + 1;
            const bool apart = q.left > p.right || p.left > q.right;
            if (apart && overlap * 2 > std::min(p.height(), q.height())) {
                return true;
            }
        }
    }
    return false;
}

// Turns each dark area into dark ink on a white ground. Ink is whatever differs in colour from the flat
// ground around it: white and gray text, and coloured text (a terminal's blue directories, a red error),
// which is as dark as the ground in gray and would vanish with it. Grounds are the flat runs of colour big
// enough to hold text: the area's own ground, and the buttons, fields and selections on it, each with its
// own colour. A light panel inside a dark window keeps its own dark text as it is.
int invertDarkAreas(GrayImage& image, const PixelView& view) {
    std::vector<std::int32_t>& dark = scratch(0, image.pixels.size());
    const auto areas = label(
        image, 0, 0, image.width, image.height, [](std::uint8_t g) { return g < kDark; }, dark);
    int inverted = 0;
    std::vector<std::int32_t>& light = scratch(1, image.pixels.size());
    std::vector<std::int32_t>& flat = scratch(2, image.pixels.size());
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
               static_cast<std::size_t>(x);
    };
    for (std::size_t a = 0; a < areas.size(); ++a) {
        const Component& area = areas[a];
        if (!isDarkArea(area)) {
            continue;
        }
        const auto id = static_cast<std::int32_t>(a + 1);
        const int right = area.right + 1;
        const int bottom = area.bottom + 1;
        // Light shapes within the area's box; those reaching its edge lie outside the area, except where
        // that edge is the image's own: there the capture cut through the text.
        const auto enclosed = label(
            image, area.left, area.top, right, bottom, [](std::uint8_t g) { return g >= kDark; }, light);
        std::vector<bool> flips(enclosed.size(), false);
        for (std::size_t e = 0; e < enclosed.size(); ++e) {
            const Component& shape = enclosed[e];
            // Within a few pixels of the box's edge lie the anti-aliased rims of rounded corners, never text.
            constexpr int kRim = 3;
            const bool touchesEdge = (area.left > 0 && shape.left < area.left + kRim) ||
                                     (area.top > 0 && shape.top < area.top + kRim) ||
                                     (right < image.width && shape.right > area.right - kRim) ||
                                     (bottom < image.height && shape.bottom > area.bottom - kRim);
            flips[e] = !touchesEdge && shape.height() <= kTallestGlyph;
        }
        const auto clearLight = [&] {
            for (int y = area.top; y < bottom; ++y) {
                std::fill_n(light.begin() + static_cast<std::ptrdiff_t>(index(area.left, y)),
                            right - area.left, 0);
            }
        };
        if (!holdsALine(enclosed, flips)) {
            clearLight();
            continue;
        }

        // The flat grounds: 4-connected runs of the area's own pixels that barely change in colour, as
        // solid and large as the area itself must be. Strokes of text change colour at every edge.
        std::vector<Colour> groundColours(1); // by flat label; 0 is no ground
        std::vector<bool> isGround(1, false);
        std::vector<std::pair<int, int>> stack;
        for (int y = area.top; y < bottom; ++y) {
            for (int x = area.left; x < right; ++x) {
                if (dark[index(x, y)] != id || flat[index(x, y)] != 0) {
                    continue;
                }
                const auto flatId = static_cast<std::int32_t>(groundColours.size());
                const Colour seed = colourAt(view, x, y);
                flat[index(x, y)] = flatId;
                const Component c = grow(x, y, stack, [&](int px, int py, const auto& take) {
                    const Colour here = colourAt(view, px, py);
                    const std::pair<int, int> next[4] = {
                        {px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
                    for (const auto& [nx, ny] : next) {
                        if (nx < area.left || nx >= right || ny < area.top || ny >= bottom) {
                            continue;
                        }
                        auto& f = flat[index(nx, ny)];
                        if (f == 0 && dark[index(nx, ny)] == id &&
                            distance(colourAt(view, nx, ny), here) <= kFlat) {
                            f = flatId;
                            take(nx, ny);
                        }
                    }
                });
                groundColours.push_back(seed);
                isGround.push_back(isFlatGround(c));
            }
        }
        // The area's main ground, for rows with no ground of their own in reach.
        Colour mainGround = groundColours.size() > 1 ? groundColours[1] : Colour{0, 0, 0};
        {
            std::vector<std::int64_t> sizes(groundColours.size(), 0);
            for (int y = area.top; y < bottom; ++y) {
                for (int x = area.left; x < right; ++x) {
                    if (dark[index(x, y)] == id) {
                        ++sizes[static_cast<std::size_t>(flat[index(x, y)])];
                    }
                }
            }
            std::size_t largest = 0;
            for (std::size_t f = 1; f < sizes.size(); ++f) {
                if (isGround[f] && (largest == 0 || sizes[f] > sizes[largest])) {
                    largest = f;
                }
            }
            if (largest != 0) {
                mainGround = groundColours[largest];
            }
        }

        // Row by row, each pixel of the area or of its text is measured against the grounds nearest it on
        // either side, and is ink only when it differs from both: the edge where one ground meets another
        // stays white.
        // The counters of glyphs ("o", "e", "a") are dark shapes of their own, enclosed by the glyph: they
        // are ground, and left dark they would fill the glyph in ("O" read as "@").
        std::vector<int> towardsLeft(static_cast<std::size_t>(right - area.left));
        std::vector<bool> inCounter(towardsLeft.size());
        for (int y = area.top; y < bottom; ++y) {
            std::uint8_t* row = image.row(y);
            // The colour of the nearest ground pixel passed in this direction, once there is one.
            Colour ground{};
            bool haveGround = false;
            bool afterGlyph = false;
            for (int x = area.left; x < right; ++x) {
                const std::size_t i = index(x, y);
                const auto f = dark[i] == id ? static_cast<std::size_t>(flat[i]) : 0;
                if (f != 0 && isGround[f]) {
                    ground = colourAt(view, x, y);
                    haveGround = true;
                }
                if (light[i] != 0) {
                    afterGlyph = flips[static_cast<std::size_t>(light[i] - 1)];
                } else if (dark[i] == id) {
                    afterGlyph = false;
                }
                const auto at = static_cast<std::size_t>(x - area.left);
                inCounter[at] = afterGlyph && light[i] == 0 && dark[i] != id;
                towardsLeft[at] = haveGround ? distance(colourAt(view, x, y), ground) : -1;
            }
            haveGround = false;
            for (int x = right - 1; x >= area.left; --x) {
                const std::size_t i = index(x, y);
                const bool own = dark[i] == id;
                const auto f = own ? static_cast<std::size_t>(flat[i]) : 0;
                if (f != 0 && isGround[f]) {
                    ground = colourAt(view, x, y);
                    haveGround = true;
                }
                const bool glyph = (light[i] != 0 && flips[static_cast<std::size_t>(light[i] - 1)]) ||
                                   inCounter[static_cast<std::size_t>(x - area.left)];
                if (own || glyph) {
                    int d = towardsLeft[static_cast<std::size_t>(x - area.left)];
                    if (haveGround) {
                        const int fromRight = distance(colourAt(view, x, y), ground);
                        d = d < 0 ? fromRight : std::min(d, fromRight);
                    }
                    if (d < 0) {
                        d = distance(colourAt(view, x, y), mainGround);
                    }
                    row[x] = static_cast<std::uint8_t>(255 - std::clamp((d - kFaintest) * kInkGain, 0, 255));
                } else if (touchesArea(dark, image.width, image.height, x, y, id)) {
                    row[x] = 255; // the anti-aliased rim, which would stay behind as a gray outline
                }
            }
        }
        clearLight();
        ++inverted;
    }
    return inverted;
}

// A long thin rule between panels or under a heading.
bool isRule(const Component& c) {
    return (c.width() >= 40 && c.height() <= 3) || (c.height() >= 40 && c.width() <= 3);
}

// As little ink as a thin-lined box of its size would have. A glyph as big as a button has far more; but a
// large glyph of a light font (a "7", an "L", a "V") is as thin, so this alone does not make an outline.
bool isThinAsABox(const Component& c) {
    const int w = c.width();
    const int h = c.height();
    return w >= 12 && h >= 12 && c.pixels * 2 <= static_cast<std::int64_t>(w + h) * 5;
}

// A box's line runs along all four sides of its bounds: ink of the component within a few pixels of each
// side, along most of that side (rounded corners leave the ends bare). A thin glyph misses at least one. A
// side on the image's edge counts as drawn: the selected region cut the box there.
bool runsAlongAllSides(const std::vector<std::int32_t>& labels, int imageWidth, int imageHeight,
                       const Component& c, std::int32_t id) {
    constexpr int kBand = 3;
    const auto own = [&](int x, int y) {
        return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(imageWidth) +
                      static_cast<std::size_t>(x)] == id;
    };
    const auto covered = [](int hits, int length) { return hits * 10 >= length * 8; };
    int top = 0, bottom = 0;
    for (int x = c.left; x <= c.right; ++x) {
        bool t = false, b = false;
        for (int d = 0; d < kBand; ++d) {
            t = t || own(x, std::min(c.bottom, c.top + d));
            b = b || own(x, std::max(c.top, c.bottom - d));
        }
        top += t ? 1 : 0;
        bottom += b ? 1 : 0;
    }
    int left = 0, right = 0;
    for (int y = c.top; y <= c.bottom; ++y) {
        bool l = false, r = false;
        for (int d = 0; d < kBand; ++d) {
            l = l || own(std::min(c.right, c.left + d), y);
            r = r || own(std::max(c.left, c.right - d), y);
        }
        left += l ? 1 : 0;
        right += r ? 1 : 0;
    }
    return (c.top == 0 || covered(top, c.width())) &&
           (c.bottom == imageHeight - 1 || covered(bottom, c.width())) &&
           (c.left == 0 || covered(left, c.height())) &&
           (c.right == imageWidth - 1 || covered(right, c.height()));
}

// The median height of the ink shapes sized and shaped like glyphs (most glyphs are one shape each).
int medianGlyphHeight(const std::vector<Component>& components, const std::vector<bool>& erased) {
    std::vector<int> heights;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const Component& shape = components[c];
        if (!erased[c] && shape.height() >= 4 && shape.height() <= kTallestGlyph &&
            shape.width() <= 3 * shape.height()) {
            heights.push_back(shape.height());
        }
    }
    if (heights.empty()) {
        return 0;
    }
    const auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

// Erases the outlines of controls (buttons, fields, checkboxes) and the rules between panels, and
// measures the median glyph height among the shapes that stay.
int eraseOutlines(GrayImage& image, int& glyphHeight) {
    std::vector<std::int32_t>& ink = scratch(0, image.pixels.size());
    const auto components = label(
        image, 0, 0, image.width, image.height, [](std::uint8_t g) { return g < kInk; }, ink);
    std::vector<bool> erase(components.size(), false);
    // A side of a field whose rounded corners came apart from the rest of its outline: a thin upright bar
    // twice as tall as the text, taller than any glyph of it ("|" or "l" are far shorter).
    const int tallBar = 2 * medianGlyphHeight(components, erase);
    int erased = 0;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const Component& component = components[c];
        erase[c] =
            isRule(component) || (tallBar > 0 && component.width() <= 3 && component.height() >= tallBar) ||
            (isThinAsABox(component) &&
             runsAlongAllSides(ink, image.width, image.height, component, static_cast<std::int32_t>(c + 1)));
        erased += erase[c] ? 1 : 0;
    }
    glyphHeight = medianGlyphHeight(components, erase);
    if (erased == 0) {
        return 0;
    }
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (ink[i] != 0 && erase[static_cast<std::size_t>(ink[i] - 1)]) {
            image.pixels[i] = 255;
        }
    }
    return erased;
}

} // namespace

TextImagePreparation TextImagePreparation::of(const PixelView& view) {
    TextImagePreparation prepared;
    prepared.image = GrayImage::of(view);
    if (prepared.image.pixels.empty()) {
        return prepared;
    }
    prepared.invertedRegions = invertDarkAreas(prepared.image, view);
    prepared.erasedOutlines = eraseOutlines(prepared.image, prepared.glyphHeight);
    releaseLargePlanes();
    return prepared;
}

} // namespace kp
