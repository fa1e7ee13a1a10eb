#include "security/Base64.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace Ovelin {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::size_t encodedLength(std::size_t length) {
    return 4 * ((length + 2) / 3);
}

void encodeRaw(const unsigned char* in, std::size_t length, char* out) {
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    const std::size_t rest = length - i;
    if (rest) {
        std::uint32_t v = in[i] << 16;
        if (rest == 2)
            v |= in[i + 1] << 8;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
}

std::size_t textLengthToZero(const secure_string& s) {
    const auto pos = s.find('\0');
    return pos == secure_string::npos ? s.size() : pos;
}

} // namespace

std::size_t Base64::expectedLength(const char* text, std::size_t textLength) {
    std::size_t pad = 0;
    while (pad < textLength && text[textLength - 1 - pad] == '=')
        ++pad;
    const std::size_t full = (6 * textLength) / 8;
    return full >= pad ? full - pad : 0;
}

std::string Base64::encode(const void* bytes, std::size_t length) {
    std::string out;
    if (!bytes || length == 0)
        return out;
    out.resize(encodedLength(length));
    encodeRaw(static_cast<const unsigned char*>(bytes), length, out.data());
    return out;
}

bool Base64::encodeInto(const void* bytes, std::size_t length, char* buffer, std::size_t bufferSize) {
    const std::size_t needed = encodedLength(length);
    if (!buffer || bufferSize < needed || (length && !bytes))
        return false;
    if (length)
        encodeRaw(static_cast<const unsigned char*>(bytes), length, buffer);
    return true;
}

bool Base64::decodeInto(const char* text, std::size_t textLength, unsigned char* buffer,
                        std::size_t bufferSize) {
    if (!text && textLength)
        return false;
    std::size_t pad = 0;
    while (pad < textLength && text[textLength - 1 - pad] == '=')
        ++pad;
    const std::size_t full = (6 * textLength) / 8;
    if (pad > full)
        return false;
    const std::size_t expected = full - pad;
    if (bufferSize < expected)
        return false;

    std::size_t written = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < textLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=')
            break;
        // Characters outside the alphabet would silently contribute arbitrary
        // bits: refuse them so damaged input is reported, not half-decoded.
        const int v = sextet(c);
        if (v < 0)
            return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (written >= bufferSize)
                return false;
            buffer[written++] = static_cast<unsigned char>((acc >> bits) & 0xFF);
        }
    }
    // A lone trailing character carries fewer than 8 bits: the text is cut.
    if (bits >= 6)
        return false;
    return written == expected;
}

std::string Base64::encodeUrl(const std::vector<std::uint8_t>& bytes) {
    return encodeUrl(bytes.data(), bytes.size());
}

std::string Base64::encodeUrl(const void* bytes, std::size_t length) {
    std::string text = encode(bytes, length);
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::vector<std::uint8_t> Base64::decodeUrl(const std::string& text) {
    std::string padded = text;
    while (padded.size() % 4)
        padded.push_back('=');
    for (char& c : padded) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    std::vector<std::uint8_t> out(expectedLength(padded.data(), padded.size()), 0);
    if (!decodeInto(padded.data(), padded.size(), out.data(), out.size()))
        throw std::runtime_error("Error decoding base64 string");
    return out;
}

nlohmann::json Base64::decodeUrlJson(const std::string& text) {
    const std::vector<std::uint8_t> bytes = decodeUrl(text);
    return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
}

std::unique_ptr<secure_string> Base64::toUrlAlphabet(const std::unique_ptr<secure_string>& base64) {
    auto out = SecureMemory::makeSecureString(base64 ? base64->data() : nullptr, base64 ? base64->size() : 0);
    for (char& c : *out) {
        if (c == '/')
            c = '_';
        else if (c == '+')
            c = '-';
        else if (c == '=')
            c = '\0';
    }
    return out;
}

std::unique_ptr<secure_string> Base64::fromUrlAlphabet(const std::unique_ptr<secure_string>& base64url) {
    auto out = SecureMemory::makeSecureString(base64url ? base64url->data() : nullptr,
                                              base64url ? base64url->size() : 0);
    for (char& c : *out) {
        if (c == '_')
            c = '/';
        else if (c == '-')
            c = '+';
    }
    return out;
}

std::unique_ptr<secure_string> Base64::encodeSecureUrl(const std::unique_ptr<secure_string>& text) {
    const std::size_t length = text ? text->size() : 0;
    // Built in place so no fragment of the secret passes through inline storage.
    auto standard = SecureMemory::makeSecureString(nullptr);
    standard->resize(encodedLength(length));
    if (length)
        encodeRaw(reinterpret_cast<const unsigned char*>(text->data()), length, standard->data());
    return toUrlAlphabet(standard);
}

std::unique_ptr<secure_string> Base64::decodeSecureUrl(const std::unique_ptr<secure_string>& base64url) {
    if (!base64url)
        return nullptr;
    auto copy = fromUrlAlphabet(base64url);
    const std::size_t n = textLengthToZero(*copy);
    const std::size_t expected = expectedLength(copy->data(), n);
    auto decoded = SecureMemory::makeSecureString(nullptr);
    decoded->resize(expected);
    if (!decodeInto(copy->data(), n, reinterpret_cast<unsigned char*>(decoded->data()), decoded->size()))
        return nullptr;
    return SecureMemory::makeSecureString(decoded->c_str());
}

} // namespace Ovelin
