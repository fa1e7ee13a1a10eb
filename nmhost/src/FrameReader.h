#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ovelin::NmHost {

// Reads native-messaging frames (a 4-byte little-endian length, then that many
// bytes of JSON text) from a file descriptor through a buffer of its own.
class FrameReader {
public:
    // Browsers never send a host more than 1 MiB in one message; a longer length
    // is a broken or hostile stream, not a request.
    static constexpr std::uint32_t kMaxFrameLength = 1024 * 1024;

    enum class Status {
        Frame,        // a whole frame was read into the body
        EndOfInput,   // the input ended exactly at a frame boundary
        LengthError,  // the input ended inside the length, or could not be read
        MessageError, // the input ended inside the text, could not be read, or the frame is too long
    };

    struct Result {
        Status status = Status::Frame;
        std::string error; // what went wrong, for LengthError and MessageError
    };

    explicit FrameReader(int fd);

    Result next(std::string& body);

private:
    enum class Fill { Data, End, Failed };

    Fill fill(std::string& error);
    // Copies up to `count` bytes into `out`; returns how many it got before the
    // input ended or failed (the reason then in `fill`).
    size_t readExactly(char* out, size_t count, Fill& fill, std::string& error);

    int m_fd;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
};

} // namespace Ovelin::NmHost
