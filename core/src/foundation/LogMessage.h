#pragma once

#include <sstream>
#include <string>

namespace Ovelin {

// One diagnostic line under construction. The caller asks Logger::isLevelEnabled
// first; a LogMessage never filters by itself. The line is written when the
// message goes out of scope.
class LogMessage {
public:
    LogMessage(int level, const std::string& context);
    ~LogMessage();

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    // Writes one blank, the value and one blank, as a text stream formats it.
    template <typename T> LogMessage& append(const T& value) {
        m_stream << ' ' << value << ' ';
        return *this;
    }
    LogMessage& append(const char* value);
    LogMessage& append(char* value) { return append(static_cast<const char*>(value)); }

private:
    int m_level;
    std::ostringstream m_stream;
};

} // namespace Ovelin
