#include "UnicodeSpace.h"

namespace Ovelin::xmldom {

namespace {

bool isSpaceCodePoint(char32_t c) {
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes one well-formed UTF-8 sequence of exactly len bytes at pos.
bool decodeAt(std::string_view text, std::size_t pos, std::size_t len, char32_t& out) {
    if (pos + len > text.size()) {
        return false;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    switch (len) {
    case 1:
        if (byte(0) >= 0x80) {
            return false;
        }
        out = byte(0);
        return true;
    case 2:
        if ((byte(0) & 0xE0) != 0xC0 || (byte(1) & 0xC0) != 0x80) {
            return false;
        }
        out = (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        return true;
    case 3:
        if ((byte(0) & 0xF0) != 0xE0 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) {
            return false;
        }
        out = (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        return true;
    default:
        return false;
    }
}

} // namespace

std::size_t unicodeSpaceAt(std::string_view text, std::size_t pos) {
    // Every white-space character is at most three bytes long in UTF-8.
    for (std::size_t len = 1; len <= 3; ++len) {
        char32_t c = 0;
        if (decodeAt(text, pos, len, c)) {
            return isSpaceCodePoint(c) ? len : 0;
        }
    }
    return 0;
}

std::size_t unicodeSpaceBefore(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        char32_t c = 0;
        if (decodeAt(text, end - len, len, c)) {
            return isSpaceCodePoint(c) ? len : 0;
        }
    }
    return 0;
}

std::string trimUnicodeSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = unicodeSpaceAt(text, begin);
        if (len == 0) {
            break;
        }
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t len = unicodeSpaceBefore(text, end);
        if (len == 0) {
            break;
        }
        end -= len;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace Ovelin::xmldom
