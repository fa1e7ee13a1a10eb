#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ovelin {

// The core's stateless text and number operations. Texts are UTF-8 byte
// strings; positions and lengths count bytes; character classes and case
// mapping are ASCII only.
class StringUtils {
public:
    StringUtils() = delete;

    static constexpr std::uint64_t noLimit = std::numeric_limits<std::uint64_t>::max();

    // Tests and comparisons
    static bool startsWith(const std::string& text, const std::string& prefix, bool ignoreCase = false);
    static bool endsWith(const std::string& text, const std::string& suffix, bool ignoreCase = false);
    static bool equalsIgnoreCase(const std::string& a, const std::string& b);
    // "https://host" equals "https://host/"; two empty texts are equal, one empty text equals nothing.
    static bool equalsIgnoringTrailingSlash(std::string a, std::string b, bool ignoreCase);
    // Compares a[posA..] with b[posB..]; false when either position is not inside its text.
    static bool tailEquals(const std::string& a, std::size_t posA, const std::string& b, std::size_t posB,
                           bool ignoreCase);
    static bool contains(const std::string& text, const std::string& part);
    static bool isAlpha(const std::string& text);
    static bool isDigits(const std::string& text);
    static bool containsNonLetterOrDigit(const std::string& text);
    // True when the candidate is plain http:// and the reference is not.
    static bool isHttpDowngrade(const std::string& reference, const std::string& candidate);

    // Case and character filtering
    static std::string toLower(const std::string& text);
    static std::string toUpper(const std::string& text);
    static std::string trim(const std::string& text);
    static std::string removeWhitespace(const std::string& text);
    static void removeNewlines(std::string& text);
    static std::string removeCharacters(const std::string& text, const std::string& characters);
    static std::string stripNonAscii(const std::string& text);
    static void truncateAt(std::string& text, char character);
    // Characters of well-formed UTF-8: the bytes that are not continuation bytes.
    static std::size_t utf8Length(const std::string& text);

    // Replacement, in place
    static bool replaceFirst(std::string& text, const std::string& from, const std::string& to);
    // Inserted text is never searched again; an empty from or to changes nothing.
    static void replaceAll(std::string& text, const std::string& from, const std::string& to);

    // Splitting and joining
    // At most maxParts pieces are cut at the delimiter; the rest, if any, is one more piece.
    static std::vector<std::string> split(const std::string& text, char delimiter,
                                          std::uint64_t maxParts = noLimit);
    // Non-empty tokens between any of the delimiter bytes.
    static std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters);
    static std::pair<std::string, std::string> splitAtFirstSpace(const std::string& text);
    // With quote set, each text is written in single quotes with its own single
    // quotes doubled. Values that come from outside belong in bound parameters,
    // not in SQL built from this.
    static std::string join(const std::vector<std::string>& list, const std::string& separator, bool quote);
    static std::string insertEvery(const std::string& text, const std::string& separator, int groupLength);

    // Lists as multisets; both arguments are sorted in place.
    static std::vector<std::string> intersection(std::vector<std::string>& a, std::vector<std::string>& b);
    static std::vector<std::string> setUnion(std::vector<std::string>& a, std::vector<std::string>& b);

    // Web addresses, encodings and streams
    static std::string ensureScheme(const std::string& address);
    // Lenient conversions: malformed input becomes U+FFFD rather than an error.
    static std::u16string utf8ToWide(const std::string& text);
    static std::string wideToUtf8(const std::u16string& text);
    static std::string streamToString(std::ifstream& stream);

    // Numbers
    // Decimal text to int or unsigned long long. Never throws: text that does not
    // start with a digit (after "-" for int), or a number out of range, logs an
    // error and gives the default. Anything after the digits is ignored.
    template <typename T> static T stringToNumType(const std::string& text, T defaultValue);

    // -1, 0 or 1 comparing dotted versions number by number ("1.10" > "1.9").
    static int compareVersions(const std::string& a, const std::string& b);

    // printf-style formatting into a fixed 400-byte buffer: the result never
    // exceeds formatLimit bytes, and longer output is cut (possibly inside a
    // UTF-8 character) with a warning in the log. Never build SQL that carries
    // values through it: bind them, so a long value can never cut a statement.
    static constexpr std::size_t formatLimit = 399;
    static std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Lowercase hexadecimal, two digits per byte; empty for a negative length.
    static std::string toHex(const unsigned char* bytes, int length);
    // Decodes pairs of hex digits (either case), skipping "-" between pairs and
    // stopping at the first other byte. The buffer has capacity length / 2; its
    // size is the number of decoded bytes, also stored in *count when given.
    static std::vector<unsigned char> fromHex(const char* text, std::size_t length,
                                              std::size_t* count = nullptr);
    static std::vector<unsigned char> fromHex(std::string_view text, std::size_t* count = nullptr) {
        return fromHex(text.data(), text.size(), count);
    }
};

template <> int StringUtils::stringToNumType<int>(const std::string& text, int defaultValue);
template <>
unsigned long long StringUtils::stringToNumType<unsigned long long>(const std::string& text,
                                                                    unsigned long long defaultValue);
template <> long long StringUtils::stringToNumType<long long>(const std::string& text, long long defaultValue);

// Milliseconds of the monotonic clock; only differences between readings mean anything.
std::int64_t steadyTimeMillis();

} // namespace Ovelin
