#include "url/UrlUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using Ovelin::UrlUtils;

TEST(UrlUtilsTest, PercentEncodeKeepsOnlyTheSafeSet) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c:d?e", "a%20b/c:d%3fe"},       {"A-Z_0.9~", "A-Z_0.9~"},
        {"&@%+=", "%26%40%25%2b%3d"},         {"\xC3\xA9", "%c3%a9"},
        {std::string("\0\xFF", 2), "%00%ff"}, {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(UrlUtils::percentEncode(text), encoded) << text;
}

TEST(UrlUtilsTest, PublicSuffixOfAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.example.co.uk", "co.uk"},
        {"https://a.example.co.uk/p?q=1", "co.uk"},
        {"http://a.example.co.uk?q=1", "co.uk"},
        {"mailto:u@example.de", "de"},
        {"co.uk", "uk"},
        {"uk", "uk"},
        {"192.168.0.1", "192.168.0.1"},
        {"a.zzz", "a.zzz"},
        {"", ""},
        {"a.example.co.uk.", "a.example.co.uk."},
        {"a.example.co.uk:8080", "a.example.co.uk:8080"},
        {"a.example.co.uk#x", "a.example.co.uk#x"},
        {"ftp://a.example.co.uk", "ftp:"},
        {"HTTP://a.example.co.uk", "HTTP:"},
        {"https://http://a.example.co.uk", "http:"},
        // Host names are compared without regard to case.
        {"A.EXAMPLE.CO.UK", "co.uk"},
        {"https://WWW.Example.COM/", "com"},
        // Internationalised names, in Unicode and in the ASCII-compatible form.
        {"пример.рф", "рф"},
        {"例子.中国", "中国"},
        {"example.xn--p1ai", "xn--p1ai"},
        // Wildcard rules: every name under them is a suffix of its own ...
        {"shop.foo.ck", "foo.ck"},
        {"a.b.nom.br", "b.nom.br"},
        // ... except the names that exception rules free.
        {"www.ck", "ck"},
        {"a.www.ck", "ck"},
        {"a.city.kobe.jp", "kobe.jp"},
    };
    for (const auto& [text, suffix] : cases)
        EXPECT_EQ(UrlUtils::getPublicSuffix(text), suffix) << text;
}

TEST(UrlUtilsTest, RegistrableDomainsUnderWildcardsStayApart) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://login.example.co.uk/x", "example.co.uk"},
        {"A.Example.COM", "example.com"},
        // Two registrants under the wildcard suffix "*.ck" must not share one domain.
        {"shop.alpha.ck", "shop.alpha.ck"},
        {"shop.beta.ck", "shop.beta.ck"},
        {"a.www.ck", "www.ck"},
        {"x.y.city.kobe.jp", "city.kobe.jp"},
        {"pay.x.kobe.jp", "pay.x.kobe.jp"},
        {"co.uk", ""},
        {"localhost", ""},
        {"192.168.0.1", ""},
        {"", ""},
    };
    for (const auto& [text, domain] : cases)
        EXPECT_EQ(UrlUtils::getRegistrableDomain(text), domain) << text;
}

TEST(UrlUtilsTest, SuffixTableHasItsShape) {
    const auto& rows = UrlUtils::publicSuffixes;
    ASSERT_GT(rows.size(), 9000u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        ASSERT_GE(row.size(), 2u) << i;
        if (i > 0) {
            ASSERT_LE(row.size(), rows[i - 1].size()) << row;
        }
        ASSERT_EQ(row.find_first_of("*! \t"), std::string::npos) << row;
        ASSERT_TRUE(std::none_of(row.begin(), row.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << row;
        ASSERT_NE(row.front(), '.') << row;
        ASSERT_NE(row.back(), '.') << row;
        ASSERT_EQ(row.find(".."), std::string::npos) << row;
        ASSERT_NE(row.substr(0, 4), "xn--") << row;
        ASSERT_EQ(row.find(".xn--"), std::string::npos) << row;
    }
    EXPECT_EQ(rows.back().size(), 2u);

    const auto position = [&](const std::string& value) {
        return std::find(rows.begin(), rows.end(), value) - rows.begin();
    };
    const auto count = static_cast<long>(rows.size());
    // Byte length decides: "рф" is 4 bytes and stands between the 5- and the 3-byte rows.
    ASSERT_LT(position("рф"), count);
    ASSERT_LT(position("com"), count);
    EXPECT_LT(position("рф"), position("com"));
    EXPECT_EQ(rows[position("中国")].size(), 6u);
    // Two-label rows under a country code stand before the code's own row.
    EXPECT_LT(position("co.uk"), position("uk"));
    // Wildcard and exception rules become plain rows, and wildcard country codes get second-level rows.
    for (const char* value : {"ck", "www.ck", "com.ck", "nom.br", "kobe.jp", "city.kobe.jp"})
        EXPECT_LT(position(value), count) << value;
}
