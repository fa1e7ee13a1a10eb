#pragma once

#include <exception>
#include <string>

namespace Ovelin {

// Failures of the statement layer. The text is "\n\t<context>: <message>";
// layers above add further "\n\t<context>: <detail>" lines while the same
// exception travels up, so what() reads as a small trace.
class safeql_exception : public std::exception {
public:
    safeql_exception(const std::string& message, const std::string& context);
    ~safeql_exception() override = default;
    const char* what() const noexcept override;

    void decorate(const std::string& context, const std::string& detail);

    std::string text;
};

class safeql_logic_error : public safeql_exception {
public:
    using safeql_exception::safeql_exception;
};

class safeql_runtime_error : public safeql_exception {
public:
    using safeql_exception::safeql_exception;
};

} // namespace Ovelin
