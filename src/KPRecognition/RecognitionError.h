#pragma once

#include "KPGeometry/ImageSize.h"

#include <string>
#include <variant>

namespace kp {

// Why a text recognition gave no text. A failure of the engine is kept apart from an image that simply
// holds no text, so that callers never mistake one for the other.
class RecognitionError {
public:
    struct RegionTooLarge {
        ImageSize size; // the image's size
        friend bool operator==(const RegionTooLarge&, const RegionTooLarge&) = default;
    };
    struct Failed {
        std::string reason; // the engine's own description
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct RegionEmpty {
        friend bool operator==(const RegionEmpty&, const RegionEmpty&) = default;
    };
    struct NoTextFound {
        friend bool operator==(const NoTextFound&, const NoTextFound&) = default;
    };
    using Case = std::variant<RegionTooLarge, Failed, RegionEmpty, NoTextFound>;

    RecognitionError(Case value) : value_(std::move(value)) {} // NOLINT: implicit on purpose

    [[nodiscard]] static RecognitionError regionTooLarge(ImageSize size) {
        return Case{RegionTooLarge{size}};
    }
    [[nodiscard]] static RecognitionError failed(std::string reason) {
        return Case{Failed{std::move(reason)}};
    }
    [[nodiscard]] static RecognitionError regionEmpty() { return Case{RegionEmpty{}}; }
    [[nodiscard]] static RecognitionError noTextFound() { return Case{NoTextFound{}}; }

    [[nodiscard]] const Case& value() const { return value_; }
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }

    // The text shown to the user.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const RecognitionError&, const RecognitionError&) = default;

private:
    Case value_;
};

} // namespace kp
