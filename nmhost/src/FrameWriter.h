#pragma once

#include <string_view>

namespace Ovelin::NmHost {

// Writes native-messaging frames to a file descriptor without buffering, so
// that each reply reaches the browser before the next request is read.
class FrameWriter {
public:
    explicit FrameWriter(int fd);

    // Writes the 4-byte little-endian length and then, only when that went
    // through, the text. Returns false when either write failed.
    bool write(std::string_view json);

private:
    bool writeAll(const char* data, size_t size);

    int m_fd;
};

} // namespace Ovelin::NmHost
