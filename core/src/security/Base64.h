#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// Standard base64 (with "=" padding) and the URL-safe variant ("-", "_", no
// padding), into caller buffers, plain strings, byte vectors and secure strings.
class Base64 {
public:
    static std::string encode(const void* bytes, std::size_t length);
    static bool encodeInto(const void* bytes, std::size_t length, char* buffer, std::size_t bufferSize);
    static bool decodeInto(const char* text, std::size_t textLength, unsigned char* buffer,
                           std::size_t bufferSize);

    static std::string encodeUrl(const std::vector<std::uint8_t>& bytes);
    static std::string encodeUrl(const void* bytes, std::size_t length);
    // Throws std::runtime_error("Error decoding base64 string").
    static std::vector<std::uint8_t> decodeUrl(const std::string& text);
    // Decodes, then parses the bytes strictly; throws on bad base64 or JSON.
    static nlohmann::json decodeUrlJson(const std::string& text);

    static std::unique_ptr<secure_string> toUrlAlphabet(const std::unique_ptr<secure_string>& base64);
    static std::unique_ptr<secure_string> fromUrlAlphabet(const std::unique_ptr<secure_string>& base64url);
    static std::unique_ptr<secure_string> encodeSecureUrl(const std::unique_ptr<secure_string>& text);
    // Null when the text does not decode.
    static std::unique_ptr<secure_string> decodeSecureUrl(const std::unique_ptr<secure_string>& base64url);

    // Bytes encoded by a text of n characters ending in p "=": floor(6n / 8) - p.
    static std::size_t expectedLength(const char* text, std::size_t textLength);
};

} // namespace Ovelin
