#include "zz/Text.h"

#include "zz/Exception.h"

#include <utf8cpp/utf8.h>

#include <algorithm>

namespace zz::text {

namespace {

// Unicode noncharacters that the layer refuses in both directions.
bool isRefusedUnit(char16_t unit) {
    return unit == 0xFFFE || unit == 0xFFFF;
}

} // namespace

std::u16string utf8_to_utf16(const std::string& utf8) {
    std::u16string result;
    try {
        result = utf8::utf8to16(utf8);
    } catch (const utf8::exception&) {
        throw RuntimeException("Invalid UTF-8 string.");
    }
    // Surrogate pairs never contain these units, so any of them came from U+FFFE or U+FFFF.
    if (std::any_of(result.begin(), result.end(), isRefusedUnit))
        throw RuntimeException("Invalid UTF-8 string.");
    return result;
}

std::string utf16_to_utf8(const std::u16string& utf16) {
    if (std::any_of(utf16.begin(), utf16.end(), isRefusedUnit))
        throw RuntimeException("Invalid UTF-16 string.");
    try {
        return utf8::utf16to8(utf16);
    } catch (const utf8::exception&) {
        throw RuntimeException("Invalid UTF-16 string.");
    }
}

bool is_valid_utf8(const std::string& text) {
    try {
        utf8_to_utf16(text);
        return true;
    } catch (const RuntimeException&) {
        return false;
    }
}

void replace_all_escaped(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty())
        return;
    std::size_t pos = 0;
    while (pos < text.size() && text.size() - pos >= what.size()) {
        const std::size_t at = text.find(what, pos);
        if (at == std::string::npos)
            break;
        if (at > 0 && text[at - 1] == '%') {
            text.erase(at - 1, 1);
            pos = at - 1 + 3;
        } else {
            text.replace(at, what.size(), with);
            pos = at + with.size() + 1;
        }
    }
}

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string strip_prefix(std::string text, const std::string& prefix) {
    if (!prefix.empty() && text.compare(0, prefix.size(), prefix) == 0)
        text.erase(0, prefix.size());
    return text;
}

std::string join(std::vector<std::string> parts, char separator) {
    std::string result;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!result.empty())
            result += separator;
        result += part;
    }
    return result;
}

} // namespace zz::text
