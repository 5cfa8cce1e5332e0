#pragma once

#include "KPGeometry/ImageRect.h"

#include <string>
#include <vector>

namespace kp {

// One recognised line of text: its string, its box in image pixels (top-left origin, y down, not
// rounded) and the engine's confidence, 0...1.
struct TextBlock {
    std::string string;
    ImageRect rect;
    float confidence = 0;

    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// The result of one recognition: the blocks in reading order and the text joined from them.
struct RecognizedText {
    std::vector<TextBlock> blocks;
    std::string plainText;

    // The arithmetic mean of the blocks' confidences; 0 without blocks.
    [[nodiscard]] float meanConfidence() const;
};

} // namespace kp
