#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

template <class T> struct secure_allocator;
using secure_string = std::basic_string<char, std::char_traits<char>, secure_allocator<char>>;

namespace SecureMemory {

// Owned byte buffer in a secure block of length + 1 bytes (the spare byte lets
// callers terminate text content). A length of 0 or below means no bytes; -1
// is also how a failed authentication is reported by the decryptors.
class ByteArray {
public:
    // Copies `length` bytes of `source` (length -1: up to its first zero byte).
    // A null source gives `length` zero bytes.
    ByteArray(const void* source, std::int32_t length, bool pin = false);
    ~ByteArray();
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    unsigned char* data = nullptr;
    std::int32_t length = 0;
    bool pinned = false;

    bool hasBytes() const { return data != nullptr && length > 0; }
    std::string toString() const; // the content as plain bytes (copy)

    static std::unique_ptr<ByteArray> fromString(const std::string& text);
    // a‖b in a pinned block; null when either operand is null or has no bytes.
    static std::unique_ptr<ByteArray> concat(const ByteArray* a, const ByteArray* b);
    static secure_string toSecureString(const ByteArray* bytes);

    static std::string toBase64(const ByteArray* bytes);
    static std::unique_ptr<ByteArray> fromBase64(const std::string& text);
    static std::string toHex(const ByteArray* bytes);
    static std::unique_ptr<secure_string> toSecureHex(const ByteArray* bytes);
    static std::unique_ptr<ByteArray> fromHex(const char* text, std::size_t length, bool pin);
};

// 2n lowercase digits followed by one zero character (string length 2n + 1).
std::unique_ptr<secure_string> toHexSecureString(const ByteArray* bytes);

} // namespace SecureMemory
} // namespace Ovelin
