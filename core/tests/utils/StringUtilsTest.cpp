#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

using Strings = std::vector<std::string>;

TEST(StringUtilsTest, PrefixAndSuffixTests) {
    EXPECT_TRUE(StringUtils::startsWith("", ""));
    EXPECT_TRUE(StringUtils::startsWith("abc", ""));
    EXPECT_FALSE(StringUtils::startsWith("ab", "abc"));
    EXPECT_FALSE(StringUtils::startsWith("Http://x", "http://"));
    EXPECT_TRUE(StringUtils::startsWith("Http://x", "http://", true));

    EXPECT_TRUE(StringUtils::endsWith("abab", "ab"));
    EXPECT_TRUE(StringUtils::endsWith("abab", "AB", true));
    EXPECT_FALSE(StringUtils::endsWith("abab", "AB"));
    EXPECT_FALSE(StringUtils::endsWith("b", "ab"));
    EXPECT_TRUE(StringUtils::endsWith("x", ""));
}

TEST(StringUtilsTest, CaseInsensitiveComparisonsAreAsciiOnly) {
    EXPECT_TRUE(StringUtils::equalsIgnoreCase("abc", "ABC"));
    EXPECT_FALSE(StringUtils::equalsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(StringUtils::equalsIgnoreCase("\xC3\xA9", "\xC3\x89")); // é and É differ beyond ASCII
    EXPECT_TRUE(StringUtils::equalsIgnoreCase("\xC3\xA9", "\xC3\xA9"));
    EXPECT_EQ(StringUtils::toUpper("a\xC3\xA9z"), "A\xC3\xA9Z");
    EXPECT_EQ(StringUtils::toLower("ÀBC"), "Àbc");
}

TEST(StringUtilsTest, EqualsIgnoringTrailingSlash) {
    const struct {
        const char* a;
        const char* b;
        bool ignoreCase;
        bool equal;
    } cases[] = {
        {"", "", false, true},
        {"", "/", true, false},
        {"https://host", "https://host/", false, true},
        {"https://host//", "https://host/", true, false},
        {"X/", "x", true, true},
        {"X/", "x", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::equalsIgnoringTrailingSlash(c.a, c.b, c.ignoreCase), c.equal)
            << c.a << " | " << c.b;
}

TEST(StringUtilsTest, TailEquals) {
    EXPECT_TRUE(StringUtils::tailEquals("abc", 0, "@abc", 1, false));
    EXPECT_TRUE(StringUtils::tailEquals("abc", 0, "@ABC", 1, true));
    EXPECT_FALSE(StringUtils::tailEquals("abc", 0, "@ABC", 1, false));
    EXPECT_FALSE(StringUtils::tailEquals("abc", 3, "abc", 3, false)); // both tails empty, still false
    EXPECT_FALSE(StringUtils::tailEquals("abc", 1, "abc", 0, false));
}

TEST(StringUtilsTest, CharacterClasses) {
    EXPECT_TRUE(StringUtils::isAlpha(""));
    EXPECT_TRUE(StringUtils::isDigits(""));
    EXPECT_TRUE(StringUtils::isAlpha("abcXYZ"));
    EXPECT_FALSE(StringUtils::isAlpha("ab1"));
    EXPECT_FALSE(StringUtils::isAlpha("\xC3\xA9"));
    EXPECT_TRUE(StringUtils::isDigits("0123"));
    EXPECT_FALSE(StringUtils::isDigits("12a"));
    EXPECT_FALSE(StringUtils::containsNonLetterOrDigit(""));
    EXPECT_FALSE(StringUtils::containsNonLetterOrDigit("ab12"));
    EXPECT_TRUE(StringUtils::containsNonLetterOrDigit("12/25"));
    EXPECT_TRUE(StringUtils::contains("abc", ""));
    EXPECT_TRUE(StringUtils::contains("abc", "bc"));
    EXPECT_FALSE(StringUtils::contains("abc", "cb"));
}

TEST(StringUtilsTest, HttpDowngrade) {
    EXPECT_TRUE(StringUtils::isHttpDowngrade("https://a", "HTTP://a"));
    EXPECT_FALSE(StringUtils::isHttpDowngrade("http://a", "http://b"));
    EXPECT_FALSE(StringUtils::isHttpDowngrade("HTTP://a", "http://b"));
    EXPECT_FALSE(StringUtils::isHttpDowngrade("a", "b"));
    EXPECT_TRUE(StringUtils::isHttpDowngrade("a", "http://b"));
}

TEST(StringUtilsTest, WhitespaceAndFiltering) {
    EXPECT_EQ(StringUtils::trim(" \t\r\n\v\f"), "");
    EXPECT_EQ(StringUtils::trim("  a b \n"), "a b");
    EXPECT_EQ(StringUtils::trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0"); // no-break space stays
    EXPECT_EQ(StringUtils::removeWhitespace(" a\tb\nc "), "abc");
    std::string lines = "a\r\nb\nc";
    StringUtils::removeNewlines(lines);
    EXPECT_EQ(lines, "a\rbc");
    EXPECT_EQ(StringUtils::removeCharacters("l1O0abc", "lO01"), "abc");
    EXPECT_EQ(StringUtils::removeCharacters("abc", ""), "abc");
    EXPECT_EQ(StringUtils::stripNonAscii("caf\xC3\xA9"), "caf");
    EXPECT_EQ(StringUtils::utf8Length("\xC3\xA9\xE2\x82\xAC"), 2u);
    EXPECT_EQ(StringUtils::utf8Length(""), 0u);
}

TEST(StringUtilsTest, TruncateAt) {
    const struct {
        const char* text;
        char at;
        const char* result;
    } cases[] = {
        {"10.0.0.1:8080", ':', "10.0.0.1"},
        {"fe80::1%eth0", '%', "fe80::1"},
        {"[::1]:80", ']', "[::1"},
        {"host", ':', "host"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        StringUtils::truncateAt(text, c.at);
        EXPECT_EQ(text, c.result);
    }
}

TEST(StringUtilsTest, Replacement) {
    std::string text = "a:b:c";
    EXPECT_TRUE(StringUtils::replaceFirst(text, ":", "-"));
    EXPECT_EQ(text, "a-b:c");
    text = "abc";
    EXPECT_FALSE(StringUtils::replaceFirst(text, ":", "-"));
    EXPECT_EQ(text, "abc");

    text = "a b c";
    StringUtils::replaceAll(text, " ", "%20");
    EXPECT_EQ(text, "a%20b%20c");
    text = "aaa";
    StringUtils::replaceAll(text, "a", "aa"); // inserted text is not searched again
    EXPECT_EQ(text, "aaaaaa");
    text = "a b";
    StringUtils::replaceAll(text, " ", "");
    EXPECT_EQ(text, "a b");
    StringUtils::replaceAll(text, "", "x");
    EXPECT_EQ(text, "a b");
}

TEST(StringUtilsTest, Split) {
    const auto all = StringUtils::noLimit;
    const struct {
        const char* text;
        char delimiter;
        std::uint64_t maxParts;
        Strings pieces;
    } cases[] = {
        {"a,b,", ',', all, {"a", "b"}},
        {",a", ',', all, {"", "a"}},
        {"a,,b", ',', all, {"a", "", "b"}},
        {"", ',', all, {}},
        {"Host: x:1", ':', 1, {"Host", " x:1"}},
        {"a:", ':', 1, {"a", ""}},
        {"a", ':', 1, {"a"}},
        {"", ':', 0, {""}},
        {"a:b", ':', 0, {"a:b"}},
        {"a:b:c:", ':', 2, {"a", "b", "c:"}},
        {"a:b:", ':', 2, {"a", "b", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::split(c.text, c.delimiter, c.maxParts), c.pieces)
            << "'" << c.text << "' max " << c.maxParts;
}

TEST(StringUtilsTest, Tokenize) {
    EXPECT_EQ(StringUtils::tokenize(",,a,,b,", ","), (Strings{"a", "b"}));
    EXPECT_EQ(StringUtils::tokenize("a-b/c", "/-"), (Strings{"a", "b", "c"}));
    EXPECT_EQ(StringUtils::tokenize("abc", ""), (Strings{"abc"}));
    EXPECT_EQ(StringUtils::tokenize("", ","), Strings{});
    EXPECT_EQ(StringUtils::tokenize(",,,", ","), Strings{});
}

TEST(StringUtilsTest, SplitAtFirstSpace) {
    EXPECT_EQ(StringUtils::splitAtFirstSpace("one two three"),
              std::make_pair(std::string("one"), std::string("two three")));
    EXPECT_EQ(StringUtils::splitAtFirstSpace("single"), std::make_pair(std::string("single"), std::string()));
    EXPECT_EQ(StringUtils::splitAtFirstSpace(" lead"), std::make_pair(std::string(), std::string("lead")));
}

TEST(StringUtilsTest, JoinQuotesEveryValueSafely) {
    EXPECT_EQ(StringUtils::join({"a", "b"}, ",", true), "'a','b'");
    EXPECT_EQ(StringUtils::join({"it's"}, ",", true), "'it''s'");
    EXPECT_EQ(StringUtils::join({"x'); DROP TABLE item; --"}, ",", true), "'x''); DROP TABLE item; --'");
    EXPECT_EQ(StringUtils::join({}, ",", true), "");
    EXPECT_EQ(StringUtils::join({"1", "2", "3"}, ".", false), "1.2.3");
    EXPECT_EQ(StringUtils::join({""}, ",", true), "''");
}

TEST(StringUtilsTest, InsertEvery) {
    EXPECT_EQ(StringUtils::insertEvery("abcdef", "-", 3), "abc-def");
    EXPECT_EQ(StringUtils::insertEvery("abcdefg", "-", 3), "abc-def-g");
    EXPECT_EQ(StringUtils::insertEvery("ab", "-", 3), "ab");
    EXPECT_EQ(StringUtils::insertEvery("", "-", 3), "");
}

TEST(StringUtilsTest, MultisetIntersectionAndUnionSortTheirArguments) {
    Strings a{"b", "a", "a"};
    Strings b{"a", "c", "a", "a"};
    EXPECT_EQ(StringUtils::intersection(a, b), (Strings{"a", "a"}));
    EXPECT_EQ(a, (Strings{"a", "a", "b"}));
    EXPECT_EQ(b, (Strings{"a", "a", "a", "c"}));
    EXPECT_EQ(StringUtils::setUnion(a, b), (Strings{"a", "a", "a", "b", "c"}));

    Strings empty;
    Strings some{"z", "y"};
    EXPECT_EQ(StringUtils::intersection(empty, some), Strings{});
    EXPECT_EQ(StringUtils::setUnion(empty, some), (Strings{"y", "z"}));
    // Byte order: "B" (0x42) before "a" (0x61), and a prefix before its extension.
    Strings mixed{"ab", "a", "B", "\xC3\xA9"};
    Strings none;
    EXPECT_EQ(StringUtils::setUnion(mixed, none), (Strings{"B", "a", "ab", "\xC3\xA9"}));
}

TEST(StringUtilsTest, EnsureScheme) {
    EXPECT_EQ(StringUtils::ensureScheme("host/path"), "https://host/path");
    EXPECT_EQ(StringUtils::ensureScheme("ftp://h"), "ftp://h");
    EXPECT_EQ(StringUtils::ensureScheme("a/b?u=http://c"), "a/b?u=http://c");
}

TEST(StringUtilsTest, WideConversions) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
    const std::u16string wide = StringUtils::utf8ToWide(text);
    EXPECT_EQ(wide, (std::u16string{u'a', 0x00E9, 0xD83D, 0xDE00}));
    EXPECT_EQ(StringUtils::wideToUtf8(wide), text);
    EXPECT_EQ(StringUtils::utf8ToWide(""), u"");
    // Malformed input is replaced, never thrown.
    EXPECT_EQ(StringUtils::utf8ToWide("a\xFF"
                                      "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(StringUtils::wideToUtf8(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
}

TEST(StringUtilsTest, StreamToStringReadsTheRest) {
    char pattern[] = "/tmp/ovelin-stream-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path file = std::filesystem::path(pattern) / "cert.pem";
    std::ofstream(file, std::ios::binary) << "line1\nline2\r\n";
    std::ifstream in(file, std::ios::binary);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(StringUtils::streamToString(in), "line2\r\n");
    in.close();
    std::filesystem::remove_all(pattern);
}

} // namespace
} // namespace Ovelin
