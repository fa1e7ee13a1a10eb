#include "lastpass/QuotedLiteral.h"

#include "framework/Utf8.h"

#include <cstdint>

namespace Ovelin {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of one UTF-8 character at s[i], 0 when the bytes there are no valid character.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// One character or escape of a quoted literal at s[i]; appends it and advances i. False when the
// text there is no valid character of a literal quoted with `quote`.
bool unquoteChar(std::string_view s, std::size_t& i, char quote, std::string& out) {
    char c = s[i];
    if (c == quote || c == '\n')
        return false;
    if (c != '\\') {
        std::size_t n = utf8Length(s, i);
        if (n == 0) {
            Utf8::append(0xFFFD, out);
            i += 1;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
        return true;
    }
    if (i + 1 >= s.size())
        return false;
    char e = s[i + 1];
    i += 2;
    switch (e) {
    case 'a':
        out += '\a';
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'v':
        out += '\v';
        return true;
    case '\\':
        out += '\\';
        return true;
    case '\'':
    case '"':
        if (e != quote)
            return false;
        out += e;
        return true;
    case 'x':
    case 'u':
    case 'U': {
        std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        if (i + digits > s.size())
            return false;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            int d = hexDigit(s[i + k]);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        i += digits;
        if (e == 'x') {
            if (quote == '\'')
                Utf8::append(v, out);
            else
                out += static_cast<char>(v);
            return true;
        }
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        Utf8::append(v, out);
        return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
        if (i + 2 > s.size())
            return false;
        std::uint32_t v = static_cast<std::uint32_t>(e - '0');
        for (std::size_t k = 0; k < 2; ++k) {
            char d = s[i + k];
            if (d < '0' || d > '7')
                return false;
            v = v * 8 + static_cast<std::uint32_t>(d - '0');
        }
        if (v > 255)
            return false;
        i += 2;
        if (quote == '\'')
            Utf8::append(v, out);
        else
            out += static_cast<char>(v);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::optional<std::string> unquoteLiteral(std::string_view text) {
    if (text.size() < 2)
        return std::nullopt;
    char quote = text.front();
    if (quote != text.back())
        return std::nullopt;
    std::string_view body = text.substr(1, text.size() - 2);
    std::string out;
    if (quote == '`') {
        if (body.find('`') != std::string_view::npos)
            return std::nullopt;
        for (char c : body)
            if (c != '\r')
                out += c;
        return out;
    }
    if (quote != '"' && quote != '\'')
        return std::nullopt;
    std::size_t i = 0;
    std::size_t chars = 0;
    while (i < body.size()) {
        if (!unquoteChar(body, i, quote, out))
            return std::nullopt;
        ++chars;
    }
    if (quote == '\'' && chars != 1)
        return std::nullopt;
    return out;
}

std::string unquoteOrKeep(std::string_view text) {
    auto literal = unquoteLiteral(text);
    return literal ? *literal : std::string(text);
}

} // namespace Ovelin
