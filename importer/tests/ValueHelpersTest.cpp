#include <gtest/gtest.h>

#include "framework/ValueHelpers.h"

using namespace Ovelin;

namespace {

TEST(ValueHelpersTest, MergeStringList) {
    EXPECT_EQ(utils::MergeStringList({" a ", "", "b"}, " "), "a  b");
    EXPECT_EQ(utils::MergeStringList({}, " "), "");
    EXPECT_EQ(utils::MergeStringList({"5", "7", "1990"}, "/"), "5/7/1990");
    EXPECT_EQ(utils::MergeStringList({" street ", ""}, "\n"), "street\n");
}

TEST(ValueHelpersTest, HostsAndDomains) {
    const std::pair<const char*, const char*> hosts[] = {
        {"https://www.example.com:8443/a/b", "example.com"},
        {"example.com/path", "example.com"},
        {"www.example.com", "example.com"},
        {"", ""},
    };
    for (const auto& [in, out] : hosts)
        EXPECT_EQ(utils::extractHostnameFromUrl(in), out) << in;

    const std::pair<const char*, const char*> domains[] = {
        {"https://mail.example.co.uk/inbox", "mail.example.co.uk"}, // full address: host as written
        {"mail.example.co.uk", "example.co.uk"},                    // bare host: registrable domain
        {"https://www.example.com:8080/", "example.com"},
        {"http://[2001:db8::1]:80/x", "2001:db8::1"},
        {"192.168.1.20/admin", "192.168.1.20"},
        {"co.uk", "co.uk"}, // a public suffix itself stays
        {"", ""},
        {"https://user@sub.example.org", "sub.example.org"},
        {"https://bad host.example.com/x", "example.com"}, // no valid URL: cut down and reduced
    };
    for (const auto& [in, out] : domains)
        EXPECT_EQ(utils::GetPrincipalDomainNameFromUrl(in), out) << in;
}

TEST(ValueHelpersTest, AttachmentTypes) {
    EXPECT_EQ(utils::GetMimeTypeForAttachment("name,url\na,b\n"), "text/plain");
    EXPECT_EQ(utils::GetMimeTypeForAttachment(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16)),
              "image/png");
    EXPECT_EQ(utils::GetMimeTypeForAttachment(std::string("\x01\x02\x03\x00\xFE", 5)),
              "application/octet-stream");
    EXPECT_EQ(utils::GetMimeTypeForAttachment("  <html><body>x"), "text/html");
    EXPECT_EQ(utils::GetMimeTypeForAttachment("%PDF-1.7"), "application/pdf");
    EXPECT_EQ(utils::GetMimeTypeForAttachment(""), "text/plain");
}

TEST(ValueHelpersTest, UidRuleGivesEachUidOnce) {
    TemplateRecord rec{"login.default", {{"Email", "12"}, {"E-mail", "12"}}, {}};
    JsonArray fields;
    JsonObject first, second, third;
    EXPECT_TRUE(utils::ApplyUidRule(first, fields, &rec, "Email", "Email"));
    fields.emplace_back(first);
    EXPECT_FALSE(utils::ApplyUidRule(second, fields, &rec, "E-mail", "E-mail"));
    EXPECT_FALSE(utils::ApplyUidRule(third, fields, nullptr, "x", "X"));
    EXPECT_EQ(JsonValue(first).find("uid")->asString(), "12");
    EXPECT_EQ(JsonValue(second).find("label")->asString(), "E-mail");
    EXPECT_FALSE(JsonValue(second).contains("uid"));
    EXPECT_EQ(utils::CategoryOf("login.default"), "login");
    EXPECT_EQ(utils::CategoryOf("misc"), "misc");
}

TEST(ValueHelpersTest, Base64RoundTrip) {
    for (const std::string& s :
         std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xFF\x10", 3)})
        EXPECT_EQ(utils::Base64Decode(utils::Base64Encode(s)), s);
    EXPECT_EQ(utils::Base64Encode("foob"), "Zm9vYg==");
    EXPECT_THROW(utils::Base64Decode("abc"), std::exception);
}

} // namespace
