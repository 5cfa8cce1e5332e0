/*
 * Averages line confidences, each block weighing the same however long its text.
 */
#include "KPRecognition/TextBlock.h"

#include <numeric>

namespace kp {

float RecognizedText::meanConfidence() const {
    // Without this, the division below would be 0.0 / 0.0, a NaN.
    if (blocks.empty()) {
        return 0;
    }
    // The 0.0 makes the accumulator a double; an int 0 would truncate each partial sum, so 0.9 +
    // 0.8 would give 0.
    const double sum = std::accumulate(blocks.begin(), blocks.end(), 0.0,
                                       [](double acc, const TextBlock& b) { return acc + b.confidence; });
    return static_cast<float>(sum / static_cast<double>(blocks.size()));
}

} // namespace kp
