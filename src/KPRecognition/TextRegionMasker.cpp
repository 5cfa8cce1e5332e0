/*
 * Finds the rectangles that text occupies by running the engine over the searched part of an
 * image, then shifting, padding and clipping the boxes it returns. With a pattern, the boxes come
 * from the glyphs under each match; without one, from whole lines. An empty list and an error mean
 * different things throughout: concealment turns an error into covering the whole area, so a
 * failure must not be reported as an empty result. The raster overloads only fetch the pixel view
 * and forward to the view overloads.
 */
#include "KPRecognition/TextRegionMasker.h"

#include "KPImaging/RasterImage.h"

#include "KPRecognition/RecognitionSupport.h"

#include <QRegularExpression>
#include <QString>

#include <cmath>

namespace kp::TextRegionMasker {

namespace {

// Rounds outward to whole pixels first, so the casts to int lose no part of the rectangle.
PixelRect pixelBox(const ImageRect& rect) {
    const ImageRect whole = rect.integralOutward();
    return {static_cast<int>(whole.minX().value), static_cast<int>(whole.minY().value),
            static_cast<int>(whole.width().value), static_cast<int>(whole.height().value)};
}

ImageRect imageRect(const PixelRect& box, int dx, int dy) {
    return ImageRect(double(box.left + dx), double(box.top + dy), double(box.width), double(box.height));
}

// The boxes of the pattern's matches in one line: the union of the boxes of the characters each match covers.
std::vector<PixelRect> matchBoxes(const OcrLine& line, const QRegularExpression& pattern) {
    std::vector<PixelRect> boxes;
    // Borrows the bytes of line.text without copying them, which is enough because the conversion
    // below makes its own string.
    const QByteArray utf8 =
        QByteArray::fromRawData(line.text.data(), static_cast<qsizetype>(line.text.size()));
    const QString text = QString::fromUtf8(utf8);
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // A pattern such as "x*" can match between characters; such a match covers nothing that
        // could be boxed.
        if (match.capturedLength() == 0) {
            continue;
        }
        // Carry the match from UTF-16 positions over to the line's UTF-8 bytes.
        const std::size_t begin = static_cast<std::size_t>(text.left(match.capturedStart()).toUtf8().size());
        // In "é 42" the match "42" starts at UTF-16 position 2 but at byte 3, since "é" takes two
        // bytes, so the range is 3 to 5, end excluded.
        const std::size_t end = begin + static_cast<std::size_t>(match.captured().toUtf8().size());
        // Starting from inverted extremes lets the first glyph set all four edges. If no glyph
        // overlaps the match they stay inverted, and the check after the loop drops the box before
        // any subtraction.
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const auto& glyph : line.glyphs) {
            // Both ranges exclude their end, so a glyph ending at byte 3 stays out of a match
            // starting there. A glyph only partly inside the match counts with its full box.
            if (glyph.begin < end && begin < glyph.end) {
                left = std::min(left, glyph.box.left);
                top = std::min(top, glyph.box.top);
                right = std::max(right, glyph.box.left + glyph.box.width);
                bottom = std::max(bottom, glyph.box.top + glyph.box.height);
            }
        }
        if (left < right && top < bottom) {
            boxes.push_back({left, top, right - left, bottom - top});
        }
    }
    return boxes;
}

} // namespace

std::expected<std::vector<ImageRect>, RecognitionError>
textRegions(const PixelView& image, std::optional<ImageRect> within,
            const std::optional<std::string>& matching, double padding) {
    std::vector<ImageRect> regions;
    std::optional<QRegularExpression> pattern;
    if (matching) {
        pattern.emplace(QString::fromStdString(*matching), QRegularExpression::UseUnicodePropertiesOption);
        // Checked before the image is looked at, so a bad pattern is an error even when the region
        // turns out empty.
        if (!pattern->isValid()) {
            return std::unexpected(RecognitionError::failed(
                "the pattern is not a valid regular expression: " + pattern->errorString().toStdString()));
        }
    }

    // Only the searched part goes to the engine: a crop of the view, whose boxes are then moved back into
    // the whole image's pixels.
    const ImageRect bounds(0.0, 0.0, double(image.width()), double(image.height()));
    PixelRect searched{0, 0, image.width(), image.height()};
    if (within) {
        const ImageRect clipped = within->intersection(bounds).integralOutward().intersection(bounds);
        // A region that misses the image has no text to find, which is a success with no
        // rectangles.
        if (clipped.isEmpty()) {
            return regions;
        }
        searched = pixelBox(clipped);
    }
    // The limit applies to the searched part, not the whole image, so a small region of an
    // oversized image can still be searched. Only the too-large case is passed on as an error.
    if (auto error = detail::sizeError(searched.width, searched.height)) {
        if (error->is<RecognitionError::RegionEmpty>()) {
            return regions;
        }
        return std::unexpected(*error);
    }
    // No languages are passed, so engineFor falls back to "en-US" here whatever language the
    // settings name.
    auto engine = detail::engineFor({}, true);
    if (!engine) {
        return std::unexpected(engine.error());
    }
    // The searched rectangle lies inside the image by construction.
    const auto part = image.cropped(searched);
    if (!part) {
        return regions;
    }
    // Without a pattern, a line the engine could not read is concealed all the same: its text is there.
    auto lines = (*engine)->recognizeLines(*part, pattern.has_value(), !pattern.has_value());
    if (!lines) {
        return std::unexpected(RecognitionError::failed(lines.error()));
    }

    for (const auto& line : *lines) {
        std::vector<PixelRect> boxes =
            pattern ? matchBoxes(line, *pattern) : std::vector<PixelRect>{line.box};
        for (const auto& box : boxes) {
            // Moved first, then padded: with the crop starting at x 300, a box at x 20 and padding
            // 4 has its left edge at 316. Without a region nothing clips the result, so padding
            // may reach past the image edge.
            ImageRect rect = imageRect(box, searched.left, searched.top).outsetBy(padding);
            if (within) {
                rect = rect.intersection(*within);
                // Clipping uses the region as given, not the rounded one that was searched, so a
                // box at its rim can vanish here. The negated test also drops a size that is not a
                // number.
                if (!(rect.width().value > 0 && rect.height().value > 0)) {
                    continue;
                }
            }
            regions.push_back(rect);
        }
    }
    return regions;
}

Concealment concealment(const PixelView& image, ImageRect area, double padding) {
    auto regions = textRegions(image, area, std::nullopt, padding);
    if (regions) {
        return {std::move(*regions), true};
    }
    // The fallback keeps isCacheable at false, so a later drawing can search again rather than
    // reuse the full cover.
    const ImageRect covered =
        area.intersection(ImageRect(0.0, 0.0, double(image.width()), double(image.height())));
    Concealment fallback;
    if (!covered.isEmpty()) {
        fallback.regions.push_back(covered);
    }
    return fallback;
}

std::expected<std::vector<ImageRect>, RecognitionError>
textRegions(const RasterImage& image, std::optional<ImageRect> within,
            const std::optional<std::string>& matching, double padding) {
    const auto view = image.pixelView();
    if (!view) {
        return std::vector<ImageRect>{};
    }
    return textRegions(*view, within, matching, padding);
}

Concealment concealment(const RasterImage& image, ImageRect area, double padding) {
    const auto view = image.pixelView();
    if (!view) {
        // Nothing to hide in an image without pixels, and nothing that a later search could find.
        return {{}, true};
    }
    return concealment(*view, area, padding);
}

} // namespace kp::TextRegionMasker
