#include "framework/Text.h"

#include <limits>

#include <unicode/uchar.h>

#include "framework/Utf8.h"

namespace Ovelin::Text {

namespace {

template <class Map> std::string mapRunes(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            Utf8::append(map(c), out);
            ++i;
            continue;
        }
        auto r = Utf8::decode(s, i);
        Utf8::append(r.cp == Utf8::kInvalid ? Utf8::kReplacement : map(r.cp), out);
        i += r.size;
    }
    return out;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char32_t lowerOf(char32_t c) {
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}
char32_t titleOf(char32_t c) {
    return static_cast<char32_t>(u_totitle(static_cast<UChar32>(c)));
}

enum class WordClass { Word, Mid, Other };

WordClass wordClass(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            return WordClass::Word;
        if (c == '\'' || c == '.' || c == ':')
            return WordClass::Mid;
        return WordClass::Other;
    }
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK)) {
    case U_WB_ALETTER:
    case U_WB_HEBREW_LETTER:
    case U_WB_NUMERIC:
    case U_WB_EXTENDNUMLET:
    case U_WB_KATAKANA:
    case U_WB_EXTEND:
    case U_WB_FORMAT:
    case U_WB_ZWJ:
        return WordClass::Word;
    case U_WB_MIDLETTER:
    case U_WB_MIDNUMLET:
    case U_WB_SINGLE_QUOTE:
        return WordClass::Mid;
    default:
        break;
    }
    // Letters and digits that the word-break table files elsewhere (ideographs) still form words.
    if (u_isalnum(static_cast<UChar32>(c)))
        return WordClass::Word;
    return WordClass::Other;
}

std::vector<char32_t> runes(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto r = Utf8::decode(s, i);
        out.push_back(r.cp == Utf8::kInvalid ? Utf8::kReplacement : r.cp);
        i += r.size;
    }
    return out;
}

} // namespace

std::string toLower(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return mapRunes(s, lowerOf);
}

std::string toUpper(std::string_view s) {
    return mapRunes(s, [](char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); });
}

bool isSpace(char32_t c) {
    switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
        return true;
    default:
        break;
    }
    if (c < 0x100)
        return false;
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string titleCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool atStart = true;
    for (std::size_t i = 0; i < s.size();) {
        auto r = Utf8::decode(s, i);
        char32_t c = r.cp == Utf8::kInvalid ? Utf8::kReplacement : r.cp;
        Utf8::append(atStart ? titleOf(c) : c, out);
        i += r.size;
        if (c < 0x80)
            atStart =
                !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        else
            atStart = isSpace(c);
    }
    return out;
}

std::string unicodeTitleCase(std::string_view s) {
    std::vector<char32_t> rs = runes(s);
    std::string out;
    out.reserve(s.size());
    bool inWord = false;
    bool seenCased = false;
    for (std::size_t i = 0; i < rs.size(); ++i) {
        char32_t c = rs[i];
        WordClass k = wordClass(c);
        if (k == WordClass::Word) {
            if (!inWord) {
                inWord = true;
                seenCased = false;
            }
        } else if (k == WordClass::Mid && inWord && i + 1 < rs.size() &&
                   wordClass(rs[i + 1]) == WordClass::Word) {
            // a single mid-word character keeps the word going
        } else {
            inWord = false;
        }
        if (inWord && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED)) {
            c = seenCased ? lowerOf(c) : titleOf(c);
            seenCased = true;
        }
        Utf8::append(c, out);
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    auto ra = runes(a), rb = runes(b);
    if (ra.size() != rb.size())
        return false;
    for (std::size_t i = 0; i < ra.size(); ++i)
        if (u_foldCase(static_cast<UChar32>(ra[i]), U_FOLD_CASE_DEFAULT) !=
            u_foldCase(static_cast<UChar32>(rb[i]), U_FOLD_CASE_DEFAULT))
            return false;
    return true;
}

bool isTrueForm(std::string_view s) {
    return s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True";
}

std::string uniformLineEnds(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<bool> parseTruth(std::string_view s) {
    if (isTrueForm(s))
        return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
        return false;
    return std::nullopt;
}

std::string_view trimSpace(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        auto r = Utf8::decode(s, b);
        if (r.cp == Utf8::kInvalid || !isSpace(r.cp))
            break;
        b += r.size;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4)
            --start;
        auto r = Utf8::decode(s, start);
        if (r.cp == Utf8::kInvalid || start + r.size != e || !isSpace(r.cp))
            break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string_view trim(std::string_view s, std::string_view cutset) {
    std::size_t b = s.find_first_not_of(cutset);
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(cutset);
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t i = s.find(sep, start);
        if (i == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, i - start));
        start = i + sep.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += sep;
        out += parts[i];
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty())
        return std::string(s);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t i = s.find(from, start);
        if (i == std::string_view::npos) {
            out.append(s.substr(start));
            return out;
        }
        out.append(s.substr(start, i - start));
        out.append(to);
        start = i + from.size();
    }
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

namespace {

// 0 ok, 1 syntax error, 2 out of range (value saturated)
int parseDecimal(std::string_view s, std::int64_t& value) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return 1;
    // Accumulate as a negative number so that the smallest value fits.
    std::int64_t acc = 0;
    bool overflow = false;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9')
            return 1;
        int d = c - '0';
        if (!overflow) {
            if (acc < kMin / 10 || acc * 10 < kMin + d)
                overflow = true;
            else
                acc = acc * 10 - d;
        }
    }
    if (overflow) {
        value = neg ? kMin : std::numeric_limits<std::int64_t>::max();
        return 2;
    }
    if (!neg) {
        if (acc == kMin) {
            value = std::numeric_limits<std::int64_t>::max();
            return 2;
        }
        value = -acc;
    } else {
        value = acc;
    }
    return 0;
}

} // namespace

std::optional<std::int64_t> parseInt64(std::string_view s) {
    std::int64_t v = 0;
    if (parseDecimal(s, v) != 0)
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInt64Saturating(std::string_view s) {
    std::int64_t v = 0;
    if (parseDecimal(s, v) == 1)
        return std::nullopt;
    return v;
}

} // namespace Ovelin::Text
