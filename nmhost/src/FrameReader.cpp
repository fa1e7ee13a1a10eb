#include "nmhost/src/FrameReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Ovelin::NmHost {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
constexpr const char* kUnexpectedEnd = "unexpected end of input";
} // namespace

FrameReader::FrameReader(int fd) : m_fd(fd), m_buffer(kBufferSize) {}

FrameReader::Fill FrameReader::fill(std::string& error) {
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n > 0) {
            m_begin = 0;
            m_end = static_cast<size_t>(n);
            return Fill::Data;
        }
        if (n == 0)
            return Fill::End;
        if (errno != EINTR) {
            error = std::strerror(errno);
            return Fill::Failed;
        }
    }
}

size_t FrameReader::readExactly(char* out, size_t count, Fill& state, std::string& error) {
    size_t got = 0;
    state = Fill::Data;
    while (got < count) {
        if (m_begin == m_end) {
            state = fill(error);
            if (state != Fill::Data)
                return got;
        }
        const size_t take = std::min(count - got, m_end - m_begin);
        std::memcpy(out + got, m_buffer.data() + m_begin, take);
        m_begin += take;
        got += take;
    }
    return got;
}

FrameReader::Result FrameReader::next(std::string& body) {
    body.clear();
    unsigned char header[4];
    Fill state = Fill::Data;
    std::string error;
    const size_t got = readExactly(reinterpret_cast<char*>(header), sizeof header, state, error);
    if (got < sizeof header) {
        if (state == Fill::End && got == 0)
            return {Status::EndOfInput, {}};
        return {Status::LengthError, state == Fill::End ? kUnexpectedEnd : error};
    }

    const std::uint32_t length = std::uint32_t(header[0]) | (std::uint32_t(header[1]) << 8) |
                                 (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 24);
    if (length > kMaxFrameLength) {
        // Neither allocated nor read: the stream cannot be trusted past this point.
        return {Status::MessageError, "a message of " + std::to_string(length) +
                                          " bytes exceeds the limit of " + std::to_string(kMaxFrameLength) +
                                          " bytes"};
    }
    body.resize(length);
    if (readExactly(body.data(), length, state, error) < length) {
        body.clear();
        return {Status::MessageError, state == Fill::End ? kUnexpectedEnd : error};
    }
    return {Status::Frame, {}};
}

} // namespace Ovelin::NmHost
