#pragma once

#include <QString>

#include <variant>

namespace kp {

// Why a document could not be flattened into one image. A flatten that fails gives no image at all, so
// that nothing is copied, saved or merged without its annotations.
class RenderError {
public:
    // The composed image has no pixels to draw on.
    struct EmptyImage {
        friend bool operator==(const EmptyImage&, const EmptyImage&) = default;
    };
    // A bitmap of that size (the output, or a magnifier's concealed source) could not be had.
    struct CouldNotAllocate {
        int width = 0;
        int height = 0;
        friend bool operator==(const CouldNotAllocate&, const CouldNotAllocate&) = default;
    };
    // The painter refused the output bitmap.
    struct DrawingFailed {
        friend bool operator==(const DrawingFailed&, const DrawingFailed&) = default;
    };
    using Case = std::variant<EmptyImage, CouldNotAllocate, DrawingFailed>;

    RenderError(Case value) : value_(value) {} // NOLINT: implicit on purpose

    [[nodiscard]] static RenderError emptyImage() { return Case{EmptyImage{}}; }
    [[nodiscard]] static RenderError couldNotAllocate(int width, int height) {
        return Case{CouldNotAllocate{width, height}};
    }
    [[nodiscard]] static RenderError drawingFailed() { return Case{DrawingFailed{}}; }

    [[nodiscard]] const Case& value() const { return value_; }
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }

    // The text shown to the user.
    [[nodiscard]] QString message() const;

    friend bool operator==(const RenderError&, const RenderError&) = default;

private:
    Case value_;
};

} // namespace kp
