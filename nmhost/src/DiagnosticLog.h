#pragma once

#include <string_view>

namespace Ovelin::NmHost {

// Diagnostic lines on a file descriptor (standard error), each beginning with
// the local date and time: "2026/12/17 19:04:02 Error reading length: ...".
class DiagnosticLog {
public:
    explicit DiagnosticLog(int fd);

    // Writes one line; line breaks inside the text are turned into blanks so
    // that each diagnostic stays one line.
    void line(std::string_view text);

private:
    int m_fd;
};

} // namespace Ovelin::NmHost
