#pragma once

#include <cstdint>

namespace kp {

// Rows of a fixed header (top) and footer (bottom) that stay put while the content between them scrolls.
struct StickyBands {
    std::int64_t top = 0;
    std::int64_t bottom = 0;

    static const StickyBands none;
    [[nodiscard]] bool isEmpty() const { return top == 0 && bottom == 0; }
    bool operator==(const StickyBands&) const = default;
};

inline const StickyBands StickyBands::none{0, 0};

// Columns at the left and right edges that stay put beside the content between the bands while it
// scrolls: a fixed navigation column or sidebar.
struct StickyColumns {
    std::int64_t left = 0;
    std::int64_t right = 0;

    [[nodiscard]] bool isEmpty() const { return left == 0 && right == 0; }
    bool operator==(const StickyColumns&) const = default;
};

} // namespace kp
