#include "nmhost/src/DiagnosticLog.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <unistd.h>

namespace Ovelin::NmHost {

DiagnosticLog::DiagnosticLog(int fd) : m_fd(fd) {
    ::tzset();
}

void DiagnosticLog::line(std::string_view text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    const size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);

    std::string out(stamp, stampLength);
    out.reserve(stampLength + text.size() + 1);
    for (char c : text)
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\n');

    // One write per line where possible, so lines of several writers do not interleave.
    const char* data = out.data();
    size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere else to report it
        data += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace Ovelin::NmHost
