#include "platform/preferences/linux/IniSettingsText.h"

#include <algorithm>

namespace Ovelin {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that change how a line is split: line ends, quotes, comments,
// the key/value separator and the escape character.
bool isSpecial(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octValue(char c) {
    return (c >= '0' && c <= '7') ? c - '0' : -1;
}

// Appends the UTF-16 form of UTF-8 bytes; each byte that does not start a
// well-formed sequence becomes U+FFFD.
void appendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                low = 0xA0;
            if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                low = 0x90;
            if (b0 == 0xF4)
                high = 0x8F;
        }
        bool valid = length != 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi)
                valid = false;
            else
                cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
}

std::string utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Finds the next logical line from `pos`: leading blanks and whole-line comments are
// skipped, a quoted stretch may span line ends, a backslash keeps the next character
// (so an escaped line end continues the line) and an unquoted ';' ends the line.
// `equalsPos` is the first unquoted '=' or npos. Returns false when no line is left.
bool nextLine(std::string_view data, size_t& pos, size_t& lineStart, size_t& lineLength, size_t& equalsPos) {
    const size_t size = data.size();
    bool inQuotes = false;
    equalsPos = std::string_view::npos;

    lineStart = pos;
    while (lineStart < size && isSpace(data[lineStart]))
        ++lineStart;

    size_t i = lineStart;
    while (i < size) {
        char ch = data[i];
        while (!isSpecial(ch)) {
            if (++i == size)
                goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == std::string_view::npos)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isSpace(data[i]))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

void chopTrailingBlanks(std::u16string& text, size_t limit) {
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
}

} // namespace

IniSettingsText IniSettingsText::parse(std::string_view data) {
    IniSettingsText result;
    if (data.substr(0, 3) == "\xEF\xBB\xBF")
        data.remove_prefix(3);

    std::string section; // "" for the root, otherwise ending in '/'
    size_t pos = 0, lineStart = 0, lineLength = 0, equalsPos = 0;
    while (nextLine(data, pos, lineStart, lineLength, equalsPos)) {
        const std::string_view line = data.substr(lineStart, lineLength);
        if (line.front() == '[') {
            const size_t close = line.find(']');
            std::string_view name =
                close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
            name = trimmed(name);
            if (equalsIgnoringAsciiCase(name, "general")) {
                section.clear();
            } else {
                // "%General" is how a group that is really called "General" is written.
                section = equalsIgnoringAsciiCase(name, "%general") ? std::string(name.substr(1))
                                                                    : unescapeKey(name);
                section += '/';
            }
            result.m_sections.push_back(section);
            continue;
        }
        if (equalsPos == std::string_view::npos)
            continue;

        size_t keyEnd = equalsPos;
        while (keyEnd > lineStart && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
            --keyEnd;
        const size_t valueStart = equalsPos + 1;
        result.m_entries.push_back(
            Entry{section + unescapeKey(data.substr(lineStart, keyEnd - lineStart)),
                  std::string(data.substr(valueStart, lineStart + lineLength - valueStart))});
    }
    return result;
}

bool IniSettingsText::hasGroup(std::string_view group) const {
    std::string prefix(group);
    prefix += '/';
    auto inGroup = [&prefix](const std::string& path) { return path.compare(0, prefix.size(), prefix) == 0; };
    return std::any_of(m_sections.begin(), m_sections.end(), inGroup) ||
           std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return inGroup(e.key); });
}

std::optional<std::string> IniSettingsText::rawValue(std::string_view key) const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->key == key)
            return it->value;
    }
    return std::nullopt;
}

std::string IniSettingsText::unescapeKey(std::string_view raw) {
    std::u16string decoded;
    appendUtf8AsUtf16(raw, decoded);

    std::u16string result;
    size_t i = 0;
    const size_t size = decoded.size();
    while (i < size) {
        const char16_t ch = decoded[i];
        if (ch == u'\\') {
            result.push_back(u'/');
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            result.push_back(ch);
            ++i;
            continue;
        }
        size_t digits = 2;
        size_t first = i + 1;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= size;
        char16_t value = 0;
        for (size_t k = 0; ok && k < digits; ++k) {
            const char16_t d = decoded[first + k];
            const int h = d < 0x80 ? hexValue(static_cast<char>(d)) : -1;
            if (h < 0)
                ok = false;
            else
                value = static_cast<char16_t>((value << 4) | h);
        }
        if (!ok) {
            result.push_back(u'%');
            ++i;
            continue;
        }
        result.push_back(value);
        i = first + digits;
    }
    return utf16ToUtf8(result);
}

IniSettingsText::Value IniSettingsText::unescapeValue(std::string_view str) {
    Value value;
    std::u16string& text = value.text;
    bool inQuotes = false;
    bool currentIsQuoted = false;
    size_t i = 0;
    const size_t size = str.size();

    auto skipBlanks = [&] {
        while (i < size && (str[i] == ' ' || str[i] == '\t'))
            ++i;
    };
    skipBlanks();
    // Blanks written before this point (by escapes or inside quotes) are kept;
    // only unquoted blanks at the very end of a value are dropped.
    size_t chopLimit = text.size();
    bool danglingEscape = false;

    while (i < size) {
        const char ch = str[i];
        if (ch == '\\') {
            ++i;
            if (i >= size) {
                danglingEscape = true;
                break;
            }
            const char code = str[i++];
            static constexpr std::pair<char, char16_t> simple[] = {
                {'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'}, {'n', u'\n'},  {'r', u'\r'}, {'t', u'\t'},
                {'v', u'\v'}, {'"', u'"'},  {'?', u'?'},  {'\'', u'\''}, {'\\', u'\\'}};
            const auto found = std::find_if(std::begin(simple), std::end(simple),
                                            [code](const auto& pair) { return pair.first == code; });
            if (found != std::end(simple)) {
                text.push_back(found->second);
            } else if (code == 'x') {
                if (i < size && hexValue(str[i]) >= 0) {
                    char16_t unit = 0;
                    while (i < size && hexValue(str[i]) >= 0)
                        unit = static_cast<char16_t>((unit << 4) + hexValue(str[i++]));
                    text.push_back(unit);
                }
            } else if (octValue(code) >= 0) {
                char16_t unit = static_cast<char16_t>(octValue(code));
                while (i < size && octValue(str[i]) >= 0)
                    unit = static_cast<char16_t>((unit << 3) + octValue(str[i++]));
                text.push_back(unit);
            } else if (code == '\n' || code == '\r') {
                if (i < size && (str[i] == '\n' || str[i] == '\r') && str[i] != code)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
        } else if (ch == '"') {
            ++i;
            currentIsQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
        } else if (ch == ',' && !inQuotes) {
            if (!currentIsQuoted)
                chopTrailingBlanks(text, chopLimit);
            value.isList = true;
            value.items.push_back(std::move(text));
            text.clear();
            currentIsQuoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            size_t j = i + 1;
            while (j < size && str[j] != '\\' && str[j] != '"' && str[j] != ',')
                ++j;
            appendUtf8AsUtf16(str.substr(i, j - i), text);
            i = j;
        }
    }
    if (!danglingEscape && !currentIsQuoted)
        chopTrailingBlanks(text, chopLimit);
    if (value.isList) {
        value.items.push_back(std::move(text));
        text.clear();
    }
    return value;
}

} // namespace Ovelin
