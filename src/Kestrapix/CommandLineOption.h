#pragma once
// One row of the command line's table: what --help prints, and what a manual page is made from.

#include <string_view>

namespace kp {

struct CommandLineOption {
    std::string_view shortName; // "h", or empty
    std::string_view name;      // "help"
    std::string_view value; // "<action>" when the option takes one, "[application]" for an optional argument
    std::string_view description;
};

} // namespace kp
