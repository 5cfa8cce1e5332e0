#pragma once
// What is wrong with a command line, worded one way for every mistake.

#include <QString>

#include <cstdint>

namespace kp {

class CommandLineError final {
public:
    enum class Kind : std::uint8_t {
        unknownOption,      // subject: the option as given
        unexpectedValue,    // subject: the option, which takes no value
        missingValue,       // subject: the option, which needs one
        unknownAction,      // subject: the action named after --capture
        unexpectedArgument, // subject: the argument
    };

    CommandLineError(Kind kind, QString subject) : kind_(kind), subject_(std::move(subject)) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const QString& subject() const { return subject_; }
    // One sentence, without the program's name, e.g. `unknown option "--bogus"`.
    [[nodiscard]] QString message() const;

    bool operator==(const CommandLineError&) const = default;

private:
    Kind kind_;
    QString subject_;
};

} // namespace kp
