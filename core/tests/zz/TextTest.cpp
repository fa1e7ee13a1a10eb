#include "zz/Text.h"
#include "zz/Exception.h"

#include <gtest/gtest.h>

namespace zz::text {
namespace {

using Strings = std::vector<std::string>;

TEST(ZzTextTest, ConvertsValidTextBothWays) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", std::u16string{0x00E9}},
        {"\xE2\x82\xAC", std::u16string{0x20AC}},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}}, // U+10FFFF
        {"\xEF\xBF\xBD", std::u16string{0xFFFD}},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    }
}

TEST(ZzTextTest, RejectsMalformedUtf8) {
    const char* cases[] = {
        "\xC0\x80",         // overlong zero
        "\xE0\x80\xAF",     // overlong slash
        "\xED\xA0\x80",     // surrogate
        "\xEF\xBF\xBF",     // U+FFFF
        "\xEF\xBF\xBE",     // U+FFFE
        "\xE2\x82",         // cut short by the end
        "\xE2\x82x",        // cut short by a non-continuation byte
        "\x80",             // continuation byte alone
        "\xF8\x88\x80\x80", // five-byte lead
        "\xFF",
        "\xF4\x90\x80\x80", // above U+10FFFF
    };
    for (const char* bytes : cases) {
        try {
            utf8_to_utf16(std::string("ok") + bytes);
            ADD_FAILURE() << "accepted malformed input";
        } catch (const RuntimeException& error) {
            EXPECT_STREQ(error.what(), "[Zupply Exception->Runtime] Invalid UTF-8 string.");
        }
        EXPECT_FALSE(is_valid_utf8(bytes));
    }
}

TEST(ZzTextTest, RejectsMalformedUtf16) {
    const std::u16string cases[] = {
        {u'a', 0xD83D}, // lead at the end
        {0xDE00},       // trail alone
        {0xD83D, u'a'}, // lead followed by something else
        {0xD83D, 0xD83D, 0xDE00},
        {u'x', 0xFFFF},
        {0xFFFE},
    };
    for (const std::u16string& units : cases) {
        try {
            utf16_to_utf8(units);
            ADD_FAILURE() << "accepted malformed input";
        } catch (const RuntimeException& error) {
            EXPECT_STREQ(error.what(), "[Zupply Exception->Runtime] Invalid UTF-16 string.");
        }
    }
}

TEST(ZzTextTest, ReplaceAllEscaped) {
    const struct {
        const char* text;
        const char* what;
        const char* with;
        const char* result;
    } cases[] = {
        {"abab", "ab", "x", "xab"}, // the search resumes one past the inserted text
        {"[%logger][%level]", "%logger", "zupply", "[zupply][%level]"},
        {"%a-%a", "%a", "1", "1-1"},
        {"%%frac.%frac", "%frac", "007", "%frac.007"},
        {"no match", "%x", "y", "no match"},
        {"", "%x", "y", ""},
        {"%msg", "%msg", "", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_all_escaped(text, c.what, c.with);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(ZzTextTest, SplitStripJoin) {
    EXPECT_EQ(split("/a//b/", '/'), (Strings{"a", "b"}));
    EXPECT_EQ(split("", '/'), Strings{});
    EXPECT_EQ(split("///", '/'), Strings{});
    EXPECT_EQ(split("abc", '/'), Strings{"abc"});

    EXPECT_EQ(strip_prefix("/root/a", "/root"), "/a");
    EXPECT_EQ(strip_prefix("/other", "/root"), "/other");
    EXPECT_EQ(strip_prefix("abc", ""), "abc");

    EXPECT_EQ(join({"C:", "", "x"}, '\\'), "C:\\x");
    EXPECT_EQ(join({"", ""}, '/'), "");
    EXPECT_EQ(join({"a"}, '/'), "a");
}

} // namespace
} // namespace zz::text
