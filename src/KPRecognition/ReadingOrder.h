#pragma once

#include "KPRecognition/TextBlock.h"

#include <string>
#include <vector>

namespace kp {

// Puts recognised blocks into reading order and joins them into plain text. Pure geometry on the
// blocks' rectangles; a block's text matters only to the wrapped-line rule of join().
namespace ReadingOrder {

using Blocks = std::vector<TextBlock>;

// Column by column from left to right, within a column line by line from the top, within a line from the
// left.
[[nodiscard]] Blocks sort(const Blocks& blocks);

// The line texts joined by line feeds; with removingLineBreaks, a line that reaches the right edge and does
// not end a sentence is joined to the next one by a space instead.
[[nodiscard]] std::string join(const Blocks& blocks, bool removingLineBreaks);

// Columns from left to right, split at horizontal gaps wider than 6 % of the blocks' span.
[[nodiscard]] std::vector<Blocks> detectColumns(const Blocks& blocks);

// Lines from top to bottom: a block joins the current line when it overlaps the line's last block
// vertically by more than half of the smaller height.
[[nodiscard]] std::vector<Blocks> lines(const Blocks& blocks);

} // namespace ReadingOrder
} // namespace kp
