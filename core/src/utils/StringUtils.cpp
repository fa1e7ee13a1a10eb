#include "utils/StringUtils.h"

#include "foundation/Logger.h"

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace Ovelin {

namespace {

bool isAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

char lowerByte(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperByte(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool bytesEqual(const char* a, const char* b, std::size_t n, bool ignoreCase) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if (!ignoreCase || upperByte(a[i]) != upperByte(b[i]))
            return false;
    }
    return true;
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

void logNumberError(const char* message) {
    if (Logger::isLevelEnabled(LogLevel::Error))
        LogMessage(LogLevel::Error, "Ovelin::StringUtils::stringToNumType").append(message);
}

// Reads the digits from `start`; false when none was read or the value passed `limit`.
bool readDigits(const std::string& text, std::size_t start, unsigned long long limit,
                unsigned long long& value) {
    value = 0;
    bool anyDigit = false;
    bool tooLarge = false;
    for (std::size_t i = start; i < text.size() && isAsciiDigit(static_cast<unsigned char>(text[i])); ++i) {
        anyDigit = true;
        const unsigned long long digit = static_cast<unsigned long long>(text[i] - '0');
        if (tooLarge)
            continue;
        if (value > (limit - digit) / 10)
            tooLarge = true;
        else
            value = value * 10 + digit;
    }
    if (!anyDigit) {
        logNumberError("That isn't a number.");
        return false;
    }
    if (tooLarge) {
        logNumberError("This number is larger than the range of type you are converting to.");
        return false;
    }
    return true;
}

} // namespace

bool StringUtils::startsWith(const std::string& text, const std::string& prefix, bool ignoreCase) {
    if (prefix.size() > text.size())
        return false;
    return bytesEqual(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

bool StringUtils::endsWith(const std::string& text, const std::string& suffix, bool ignoreCase) {
    if (suffix.size() > text.size())
        return false;
    return bytesEqual(text.data() + (text.size() - suffix.size()), suffix.data(), suffix.size(), ignoreCase);
}

bool StringUtils::equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && bytesEqual(a.data(), b.data(), a.size(), true);
}

bool StringUtils::equalsIgnoringTrailingSlash(std::string a, std::string b, bool ignoreCase) {
    if (a.empty() && b.empty())
        return true;
    if (a.empty() || b.empty())
        return false;
    if (a.back() != '/')
        a += '/';
    if (b.back() != '/')
        b += '/';
    return a.size() == b.size() && bytesEqual(a.data(), b.data(), a.size(), ignoreCase);
}

bool StringUtils::tailEquals(const std::string& a, std::size_t posA, const std::string& b, std::size_t posB,
                             bool ignoreCase) {
    if (posA >= a.size() || posB >= b.size())
        return false;
    const std::size_t n = a.size() - posA;
    if (n != b.size() - posB)
        return false;
    return bytesEqual(a.data() + posA, b.data() + posB, n, ignoreCase);
}

bool StringUtils::contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool StringUtils::isAlpha(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiLetter(static_cast<unsigned char>(c)); });
}

bool StringUtils::isDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiDigit(static_cast<unsigned char>(c)); });
}

bool StringUtils::containsNonLetterOrDigit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return !isAsciiLetter(u) && !isAsciiDigit(u);
    });
}

bool StringUtils::isHttpDowngrade(const std::string& reference, const std::string& candidate) {
    return !startsWith(reference, "http://", true) && startsWith(candidate, "http://", true);
}

std::string StringUtils::toLower(const std::string& text) {
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(), lowerByte);
    return result;
}

std::string StringUtils::toUpper(const std::string& text) {
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(), upperByte);
    return result;
}

std::string StringUtils::trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (end > begin && isAsciiSpace(static_cast<unsigned char>(text[end - 1])))
        --end;
    while (begin < end && isAsciiSpace(static_cast<unsigned char>(text[begin])))
        ++begin;
    return text.substr(begin, end - begin);
}

std::string StringUtils::removeWhitespace(const std::string& text) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [](char c) { return !isAsciiSpace(static_cast<unsigned char>(c)); });
    return result;
}

void StringUtils::removeNewlines(std::string& text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
}

std::string StringUtils::removeCharacters(const std::string& text, const std::string& characters) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [&](char c) { return characters.find(c) == std::string::npos; });
    return result;
}

std::string StringUtils::stripNonAscii(const std::string& text) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result),
                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return result;
}

void StringUtils::truncateAt(std::string& text, char character) {
    const std::size_t at = text.find(character);
    if (at != std::string::npos)
        text.erase(at);
}

std::size_t StringUtils::utf8Length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 || u > 0xBF;
    }));
}

bool StringUtils::replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

void StringUtils::replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || to.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::vector<std::string> StringUtils::split(const std::string& text, char delimiter, std::uint64_t maxParts) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    bool endReached = false;
    for (std::uint64_t read = 0; read < maxParts; ++read) {
        if (pos >= text.size()) {
            // A read that starts at the end fails and leaves the end marked.
            endReached = true;
            break;
        }
        const std::size_t at = text.find(delimiter, pos);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(pos));
            pos = text.size();
            endReached = true;
            break;
        }
        pieces.push_back(text.substr(pos, at - pos));
        pos = at + 1;
    }
    if (!endReached)
        pieces.push_back(text.substr(pos));
    return pieces;
}

std::vector<std::string> StringUtils::tokenize(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (!delimiters.empty() && pos < text.size()) {
        const std::size_t at = text.find_first_of(delimiters, pos);
        if (at == std::string::npos)
            break;
        if (at > pos)
            tokens.push_back(text.substr(pos, at - pos));
        pos = at + 1;
    }
    if (pos < text.size())
        tokens.push_back(text.substr(pos));
    return tokens;
}

std::pair<std::string, std::string> StringUtils::splitAtFirstSpace(const std::string& text) {
    const std::size_t at = text.find(' ');
    if (at == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, at), text.substr(at + 1)};
}

std::string StringUtils::join(const std::vector<std::string>& list, const std::string& separator,
                              bool quote) {
    std::string result;
    for (const std::string& item : list) {
        if (quote) {
            result += '\'';
            for (char c : item) {
                if (c == '\'')
                    result += '\'';
                result += c;
            }
            result += '\'';
        } else {
            result += item;
        }
        result += separator;
    }
    if (!result.empty())
        result.pop_back();
    return result;
}

std::string StringUtils::insertEvery(const std::string& text, const std::string& separator, int groupLength) {
    if (text.empty())
        return text;
    if (groupLength <= 0)
        return text;
    const auto group = static_cast<std::size_t>(groupLength);
    std::string result = text.substr(0, group);
    for (std::size_t pos = group; pos < text.size(); pos += group)
        result += separator + text.substr(pos, group);
    return result;
}

std::vector<std::string> StringUtils::intersection(std::vector<std::string>& a, std::vector<std::string>& b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    return result;
}

std::vector<std::string> StringUtils::setUnion(std::vector<std::string>& a, std::vector<std::string>& b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> result;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    return result;
}

std::string StringUtils::ensureScheme(const std::string& address) {
    if (address.find("://") != std::string::npos)
        return address;
    return "https://" + address;
}

std::u16string StringUtils::utf8ToWide(const std::string& text) {
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    return utf8::utf8to16(valid);
}

std::string StringUtils::wideToUtf8(const std::u16string& text) {
    // Unpaired surrogates become U+FFFD so that the result is always valid UTF-8.
    std::u16string repaired;
    repaired.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            repaired += unit;
            repaired += text[++i];
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            repaired += static_cast<char16_t>(0xFFFD);
        } else {
            repaired += unit;
        }
    }
    return utf8::utf16to8(repaired);
}

std::string StringUtils::streamToString(std::ifstream& stream) {
    std::ostringstream out;
    out << stream.rdbuf();
    return out.str();
}

template <> int StringUtils::stringToNumType<int>(const std::string& text, int defaultValue) {
    const bool negative = !text.empty() && text[0] == '-';
    const unsigned long long limit = negative ? 2147483648ULL : 2147483647ULL;
    unsigned long long value = 0;
    if (!readDigits(text, negative ? 1 : 0, limit, value))
        return defaultValue;
    if (negative)
        return static_cast<int>(-static_cast<long long>(value));
    return static_cast<int>(value);
}

template <>
unsigned long long StringUtils::stringToNumType<unsigned long long>(const std::string& text,
                                                                    unsigned long long defaultValue) {
    unsigned long long value = 0;
    if (!readDigits(text, 0, std::numeric_limits<unsigned long long>::max(), value))
        return defaultValue;
    return value;
}

template <> long long StringUtils::stringToNumType<long long>(const std::string& text, long long defaultValue) {
    const bool negative = !text.empty() && text[0] == '-';
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    unsigned long long value = 0;
    if (!readDigits(text, negative ? 1 : 0, limit, value))
        return defaultValue;
    if (negative)
        return value == 9223372036854775808ULL ? std::numeric_limits<long long>::min()
                                               : -static_cast<long long>(value);
    return static_cast<long long>(value);
}

int StringUtils::compareVersions(const std::string& a, const std::string& b) {
    std::vector<std::string> left = split(a, '.');
    std::vector<std::string> right = split(b, '.');
    while (left.size() < right.size())
        left.emplace_back("0");
    while (right.size() < left.size())
        right.emplace_back("0");
    for (std::size_t i = 0; i < left.size(); ++i) {
        const int l = stringToNumType<int>(left[i], 0);
        const int r = stringToNumType<int>(right[i], 0);
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::string StringUtils::format(const char* format, ...) {
    char buffer[formatLimit + 1];
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[formatLimit] = '\0';
    if (wanted > static_cast<int>(formatLimit) && Logger::isLevelEnabled(LogLevel::Warning)) {
        // The text itself may hold secrets; only its length is worth reporting.
        LogMessage(LogLevel::Warning, "Ovelin::StringUtils::format")
            .append("Output cut to the format limit; wanted bytes:")
            .append(wanted);
    }
    return std::string(buffer);
}

std::string StringUtils::toHex(const unsigned char* bytes, int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string result;
    if (length <= 0 || bytes == nullptr)
        return result;
    result.reserve(static_cast<std::size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 0x0F];
    }
    return result;
}

std::vector<unsigned char> StringUtils::fromHex(const char* text, std::size_t length, std::size_t* count) {
    std::vector<unsigned char> bytes;
    bytes.reserve(length / 2);
    int high = -1;
    for (std::size_t i = 0; text != nullptr && i < length; ++i) {
        const int value = hexValue(text[i]);
        if (value >= 0) {
            if (high < 0) {
                high = value;
            } else {
                bytes.push_back(static_cast<unsigned char>(high * 16 + value));
                high = -1;
            }
        } else if (text[i] != '-' || high >= 0) {
            break;
        }
    }
    if (count)
        *count = bytes.size();
    return bytes;
}

std::int64_t steadyTimeMillis() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

} // namespace Ovelin
