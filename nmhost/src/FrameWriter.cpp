#include "nmhost/src/FrameWriter.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace Ovelin::NmHost {

FrameWriter::FrameWriter(int fd) : m_fd(fd) {}

bool FrameWriter::writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FrameWriter::write(std::string_view json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    const char header[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                            static_cast<char>((length >> 16) & 0xFF),
                            static_cast<char>((length >> 24) & 0xFF)};
    if (!writeAll(header, sizeof header))
        return false;
    return writeAll(json.data(), json.size());
}

} // namespace Ovelin::NmHost
