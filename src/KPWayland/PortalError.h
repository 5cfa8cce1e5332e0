#pragma once
// Why a portal request ended without the portal's answer.

#include <QString>

#include <variant>

namespace kp {

class PortalError {
public:
    struct NoAnswer {};  // the timeout passed; the request was closed
    struct Cancelled {}; // the caller gave up; the request was closed
    struct CallFailed {  // the bus or the portal refused the call itself
        QString description;
    };
    using Case = std::variant<NoAnswer, Cancelled, CallFailed>;

    PortalError(Case c) : case_(std::move(c)) {}
    static PortalError noAnswer() { return Case(NoAnswer{}); }
    static PortalError cancelled() { return Case(Cancelled{}); }
    static PortalError callFailed(QString description) { return Case(CallFailed{std::move(description)}); }

    const Case& value() const { return case_; }
    bool isNoAnswer() const { return std::holds_alternative<NoAnswer>(case_); }
    QString message() const;

private:
    Case case_;
};

} // namespace kp
