#pragma once

#include <exception>
#include <string>

namespace zz {

// Base of the utility layer's exceptions: the message is a prefix naming the
// kind of failure followed by the text.
class Exception : public std::exception {
public:
    Exception(const std::string& text, const std::string& prefix) : m_message(prefix + text) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class RuntimeException : public Exception {
public:
    explicit RuntimeException(const char* text)
        : Exception(text ? text : "", "[Zupply Exception->Runtime] ") {}
    explicit RuntimeException(const std::string& text) : Exception(text, "[Zupply Exception->Runtime] ") {}
};

} // namespace zz
