#include "url/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ovelin::Url;
using Q = std::vector<Url::QueryEntry>;

namespace {

std::string parseError(const std::string& text) {
    Url url(text);
    try {
        url.path();
    } catch (const Url::parse_error& e) {
        return e.what();
    }
    return "<no error>";
}

std::string buildError(Url& url) {
    try {
        url.toString();
    } catch (const Url::build_error& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace

TEST(UrlParseTest, SplitsAndDecodesEveryComponent) {
    Url url("S://U@H:8/a/./b/../c%20d?x=1+2&y=%41#f");
    EXPECT_EQ(url.scheme(), "s");
    EXPECT_EQ(url.userInfo(), "U");
    EXPECT_EQ(url.host(), "h");
    EXPECT_EQ(url.ipVersion(), 0);
    EXPECT_EQ(url.port(), "8");
    EXPECT_EQ(url.path(), "/a/c d");
    EXPECT_EQ(url.query(), (Q{{"x", "1 2"}, {"y", "A"}}));
    EXPECT_EQ(url.fragment(), "f");
    EXPECT_EQ(url.toString(), "s://U@h:8/a/c%20d?x=1+2&y=A#f");
}

TEST(UrlParseTest, SchemeAndPathWithoutAuthority) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* path;
        int ipVersion;
    };
    const Case cases[] = {
        {"tel:123", "tel", "123", -1}, {"host:8080", "host", "8080", -1},
        {"a/b:c", "", "a/b:c", -1},    {"file:///etc/hosts", "file", "/etc/hosts", 0},
        {"plain", "", "plain", -1},    {"", "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Url url(c.text);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.ipVersion(), c.ipVersion);
        EXPECT_TRUE(url.host().empty());
    }
}

TEST(UrlParseTest, HostsByKind) {
    struct Case {
        const char* text;
        const char* host;
        int ipVersion;
        const char* port;
    };
    const Case cases[] = {
        {"s://[2001:0DB8:0:0:0:0:0:1]/", "2001:db8::1", 6, ""},
        {"s://[0:0:0:0:0:0:0:0]/", "::", 6, ""},
        {"s://[1:0:0:2:0:0:0:3]/", "1:0:0:2::3", 6, ""},
        {"s://[1:0:0:2:0:0:3:4]/", "1::2:0:0:3:4", 6, ""},
        {"s://[1:0:2:3:4:5:6:7]/", "1:0:2:3:4:5:6:7", 6, ""},
        {"s://[::ffff:1.2.3.4]/", "::ffff:1.2.3.4", 6, ""},
        {"s://[1:0:0:0:0:0:1.2.3.4]/", "1::1.2.3.4", 6, ""},
        {"s://[::1]:8/", "::1", 6, "8"},
        {"s://[::1]abc/x", "::1", 6, ""},
        {"s://[v1.fe80::a+en1]/", "fe80::a+en1", 1, ""},
        {"s://1.2.3.4.5/", "1.2.3.4.5", 4, ""},
        {"s://123456789/", "123456789", 4, ""},
        {"s://1.2.3/", "1.2.3", 0, ""},
        {"s://Ex-Ample.COM:0/", "ex-ample.com", 0, "0"},
        {"s://h:65535/", "h", 0, "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Url url(c.text);
        EXPECT_EQ(url.host(), c.host);
        EXPECT_EQ(url.ipVersion(), c.ipVersion);
        EXPECT_EQ(url.port(), c.port);
    }
}

TEST(UrlParseTest, QueryEntriesKeepOrderDuplicatesAndEmptyParts) {
    struct Case {
        const char* text;
        Q query;
    };
    const Case cases[] = {
        {"/p?a=1&b&=3&", {{"a", "1"}, {"b", ""}, {"", "3"}, {"", ""}}},
        {"/p?k=v=w", {{"k", "v=w"}}},
        {"/p?a;b", {{"a", ""}, {"b", ""}}},
        {"/p?a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"/p?x=%2B+y", {{"x", "+ y"}}},
        {"/p?", {}},
        {"/p?#f", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Url url(c.text);
        EXPECT_EQ(url.query(), c.query);
    }
}

TEST(UrlParseTest, PathDotSegments) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/", "/a/b/"}, {"/a/b/..", "/a"}, {"/a/.", "/a/"},     {"a//b", "a/b"},
        {"/..", "/"},       {".", ""},         {"/%2e%2e/x", "/x"}, {"/a%2Fb", "/a/b"},
    };
    for (const auto& [text, path] : cases) {
        SCOPED_TRACE(text);
        Url url(text);
        EXPECT_EQ(url.path(), path);
    }
}

TEST(UrlParseTest, ErrorsNameTheFaultyPart) {
    const std::string longText(80001, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {longText, "URI is longer than 80000 characters"},
        {"1abc:x", "Scheme in '1abc:x' is invalid"},
        {"s://u%41@h/", "User info in 's://u%41@h/' is invalid"},
        {"s://[::1", "Missing ] in 's://[::1'"},
        {"s://[v12.x]/", "Host address in 's://[v12.x]/' is invalid"},
        {"s://a%41b/", "Host address in 's://a%41b/' is invalid"},
        {"s://a b/", "Host address in 's://a b/' is invalid"},
        {"s://h:65536/", "Port '65536' in 's://h:65536/' is invalid"},
        {"s://h:080/", "Port '080' in 's://h:080/' is invalid"},
        {"s://h:80:90/", "Port '80:90' in 's://h:80:90/' is invalid"},
        {"s://h:/", "Port '' in 's://h:/' is invalid"},
        {"s://h/a b", "Path '/a b' in 's://h/a b' is invalid"},
        {"a b", "Path 'a b' in 'a b' is invalid"},
        {"s://h/?k[=1", "Query key 'k[' in 's://h/?k[=1' is invalid"},
        {"s://h/?k=a b", "Query value 'a b' in 's://h/?k=a b' is invalid"},
        {"s://h/#a#b", "Fragment 'a#b' in 's://h/#a#b' is invalid"},
        {"s://[1:2]/", "IPv6 [1:2] is invalid"},
        {"s://[1::2::3]/", "IPv6 [1::2::3] is invalid"},
        {"s://[v6.zz]/", "IPv6 [zz] is invalid"},
        {"s://[V1.x]/", "Host address in 's://[V1.x]/' is invalid"},
        {"s://h/%zz", "Invalid percent encoding"},
        {"s://h/%4", "Invalid percent encoding"},
        {"s://h/?q=%", "Invalid percent encoding"},
        {"s://h/#%", "Invalid percent encoding"},
        // Checks run in a fixed order: the port is reported before the path.
        {"s://h:x/a b", "Port 'x' in 's://h:x/a b' is invalid"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(parseError(text), message);
    }
}

TEST(UrlParseTest, LengthLimitIsInclusive) {
    Url url("/" + std::string(79999, 'a'));
    EXPECT_EQ(url.path().size(), 80000u);
}

TEST(UrlParseTest, FailedParseLeavesRecordUnparsedAndFailsAgain) {
    Url url("s://h/%zz");
    EXPECT_FALSE(url.isParsed());
    EXPECT_THROW(url.host(), Url::parse_error);
    EXPECT_FALSE(url.isParsed());
    EXPECT_THROW(url.scheme(), Url::parse_error);
    EXPECT_THROW(url.toString(), Url::parse_error);
    try {
        url.query();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid percent encoding");
    }
}

TEST(UrlBuildTest, ReadsBackCanonicalText) {
    const std::pair<const char*, const char*> cases[] = {
        {"S://U@H:8/a/./b/../c%20d?x=1+2&y=%41#f", "s://U@h:8/a/c%20d?x=1+2&y=A#f"},
        {"http://h:80/", "http://h/"},
        {"https://h:443/", "https://h/"},
        {"http://h:443/", "http://h:443/"},
        {"file:///etc/hosts", "file:/etc/hosts"},
        {"tel:123", "tel:123"},
        {"a/b:c", "a/b:c"},
        {"s://h/?a=1&b", "s://h/?a=1&b"},
        {"s://h/?a=&b=2", "s://h/?a&b=2"},
        {"s://h/p?", "s://h/p"},
        {"s://h/%3F%25#%23", "s://h/%3F%25#%23"},
        {"s://h/a%2Fb", "s://h/a/b"},
        {"s://h/?v=%2B", "s://h/?v=%2B"},
        {"s://h/?v=a%20b", "s://h/?v=a+b"},
        {"s://[::1]:8/", "s://[::1]:8/"},
        {"s://[v1.x]/", "s://[v1.x]/"},
        {"s://[v0.Ab]/", "s://ab/"},
        {"s://h", "s://h"},
        {"s://h/%C3%A9", "s://h/%C3%A9"},
        {"", ""},
    };
    for (const auto& [text, canonical] : cases) {
        SCOPED_TRACE(text);
        Url url(text);
        EXPECT_EQ(url.toString(), canonical);
    }
}

TEST(UrlBuildTest, EncodesEachComponentWithItsOwnSet) {
    Url url("s://h:8/a%20b");
    url.addQuery("x", "1 2");
    url.addQuery("y", "a=b;c");
    url.addQuery("a=b", "&+");
    EXPECT_EQ(url.toString(), "s://h:8/a%20b?x=1+2&y=a=b%3Bc&a%3Db=%26%2B");

    Url withFragment("s://h/p#f%20g");
    EXPECT_EQ(withFragment.toString(), "s://h/p#f%20g");
    EXPECT_EQ(Url::encodeComponent("a@b:c/d?e%", 0x05), "a%40b:c%2Fd%3Fe%25");
    EXPECT_EQ(Url::encodeQueryKey("k ?/@"), "k+?/@");
}

TEST(UrlBuildTest, AddedQueryEntriesFollowExistingOnes) {
    Url url("https://api.example.com/v1/items?page=2");
    EXPECT_EQ(url.toString(), "https://api.example.com/v1/items?page=2");
    EXPECT_TRUE(url.isBuilt());
    url.addQuery("name", "Tom & Jerry");
    EXPECT_FALSE(url.isBuilt());
    EXPECT_EQ(url.toString(), "https://api.example.com/v1/items?page=2&name=Tom+%26+Jerry");

    Url onlyQuery("");
    onlyQuery.addQuery("k", "v");
    EXPECT_EQ(onlyQuery.toString(), "?k=v");
}

TEST(UrlBuildTest, RefusesCombinationsNoUrlCanExpress) {
    const std::pair<const char*, const char*> cases[] = {
        {"s://u@/x", "User info defined, but host is empty"},
        {"s://:80/x", "Port defined, but host is empty"},
        {"mailto:a:b", "The first segment of the relative path can't contain ':'"},
        {"urn:isbn:1", "The first segment of the relative path can't contain ':'"},
        {"s://h/?=1", "First query entry has no key"},
        {"s://h/?a=1&", "A query entry has no key"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        Url url(text);
        EXPECT_EQ(buildError(url), message);
        // The text stays as it was and the record still counts as not built.
        EXPECT_FALSE(url.isBuilt());
        EXPECT_TRUE(url.isParsed());
    }

    Url hostAndRelativePath("s://h");
    hostAndRelativePath.addQuery("", "1");
    EXPECT_EQ(buildError(hostAndRelativePath), "First query entry has no key");
}

TEST(UrlBuildTest, ErrorsDeriveFromStandardBases) {
    Url url("s://u@/x");
    EXPECT_THROW(url.toString(), std::runtime_error);
    Url bad("1:x");
    EXPECT_THROW(bad.scheme(), std::logic_error);
}
