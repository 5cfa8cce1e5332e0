#pragma once

#include "KPRecognition/TextBlock.h"

#include <string>
#include <vector>

namespace kp {

// Puts recognised blocks into reading order and joins them into plain text. Pure geometry on the
// blocks' rectangles; a block's text matters only to the wrapped-line rule of join().
namespace ReadingOrder {

using Blocks = std::vector<TextBlock>;

// Band by band from the top (a block spanning the columns, such as a heading, ends a band), within a band
// column by column from the left, within a column line by line from the top, within a line from the left.
[[nodiscard]] Blocks sort(const Blocks& blocks);

// The line texts in the order sort() reads them, joined by line feeds: the lines of one column before those
// of the next. With removingLineBreaks, a line that reaches the right edge of its column and does not end a
// sentence is joined to the next one by a space instead.
[[nodiscard]] std::string join(const Blocks& blocks, bool removingLineBreaks);

// Columns from left to right, split at vertical gutters that no block crosses and that are wider than 1.5 %
// of the blocks' span. Labels beside their values (rows of separate items, nearly all sharing a line with an
// item across the gap) read across and are not split.
[[nodiscard]] std::vector<Blocks> detectColumns(const Blocks& blocks);

// Bands from top to bottom, separated by the blocks that span a gutter the others leave (with the blocks
// that share their lines); one band when nothing spans one.
[[nodiscard]] std::vector<Blocks> bands(const Blocks& blocks);

// Lines from top to bottom: a block joins the current line when it overlaps the line's last block
// vertically by more than half of the smaller height.
[[nodiscard]] std::vector<Blocks> lines(const Blocks& blocks);

} // namespace ReadingOrder
} // namespace kp
