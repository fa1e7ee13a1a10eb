#include "framework/Utf8.h"

namespace Ovelin {

Utf8::Rune Utf8::decode(std::string_view s, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c0 = byte(pos);
    if (c0 < 0x80)
        return {c0, 1};
    std::size_t left = s.size() - pos;
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && byte(pos + i) >= lo && byte(pos + i) <= hi;
    };
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        if (cont(1))
            return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (byte(pos + 1) & 0x3F)), 2};
        return {kInvalid, 1};
    }
    if (c0 >= 0xE0 && c0 <= 0xEF) {
        unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
        if (cont(1, lo, hi) && cont(2))
            return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) |
                                          (byte(pos + 2) & 0x3F)),
                    3};
        return {kInvalid, 1};
    }
    if (c0 >= 0xF0 && c0 <= 0xF4) {
        unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
        if (cont(1, lo, hi) && cont(2) && cont(3))
            return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) |
                                          ((byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F)),
                    4};
        return {kInvalid, 1};
    }
    return {kInvalid, 1};
}

void Utf8::append(char32_t cp, std::string& out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf8::toValid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto r = decode(s, i);
        if (r.cp == kInvalid)
            append(kReplacement, out);
        else
            out.append(s.substr(i, r.size));
        i += r.size;
    }
    return out;
}

bool Utf8::isValid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto r = decode(s, i);
        if (r.cp == kInvalid)
            return false;
        i += r.size;
    }
    return true;
}

} // namespace Ovelin
